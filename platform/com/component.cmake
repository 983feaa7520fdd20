# velvica_add_component(<target> SOURCES <files...> [OUTPUT_DIRECTORY <dir>])
#
# A component library (lib<target>.so) that the player activates by class identifier. It
# links the platform layer statically and shows nothing but what its sources mark with
# VELVICA_COM_EXPORT (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, ...): its own
# code is compiled with hidden visibility and the symbols of static libraries stay local, so
# each library keeps its own module state (lock count) and cannot clash with the program's.
function(velvica_add_component name)
    cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE velvica_platform)
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL")
    if(NOT VELVICA_SANITIZE)
        # Every symbol must be resolved at link time (sanitizer runtimes are not).
        target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
    if(ARG_OUTPUT_DIRECTORY)
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
    endif()
endfunction()
