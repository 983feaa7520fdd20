// The property page as a host gets it: created by class identifier from libkestrane.so
// through the program's manifest, and connected to the filter created the same way.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "filter/shell/property_pages_interface.h"
#include "filter/shell/udp_filter_prop_dialog.h"
#include "filter/shell/udp_multicast.h"
#include "platform/com/activation.h"
#include "platform/com/component_paths.h"
#include "platform/com/task_memory.h"
#include "platform/dialog/dialog_input.h"
#include "platform/dialog/dialog_items.h"
#include "platform/dialog/property_page_interfaces.h"
#include "tests/property_page/page_test_support.h"

namespace velvica {
namespace {

using testing::Ipv4;
using testing::RecordingSite;

// Activates the filter and its page through COM, takes the page through a whole host session, then
// reads the filter back. The calls follow a host's order: site, objects, activate, edit, apply,
// deactivate, then release of the objects and the site. The filter is read after that release,
// when the edited port is expected to have reached it. The folder that holds the library and the
// manifest comes from the environment or, failing that, from the build.
std::string ProgramFolder() {
    const char* bin = std::getenv("VELVICA_BIN_DIR");
    // An empty variable counts as unset; otherwise the manifest path would become
    // /velvica.manifest, at the root.
    return bin != nullptr && *bin != '\0' ? bin : VELVICA_BUILD_BIN_DIR;
}

TEST(ComponentPageTest, PageCreatedByClassIdentifierEditsTheFilter) {
    // Must come before the first CoCreateInstance, which needs the manifest to find the classes.
    com::SetManifestPath(ProgramFolder() + "/velvica.manifest");

    ComPtr<IUdpMulticast> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_Kestrane, nullptr, CLSCTX_INPROC_SERVER, &filter), S_OK)
        << "libkestrane.so and velvica.manifest are expected in " << ProgramFolder();
    ASSERT_EQ(filter->SetMulticastIp(Ipv4("239.0.0.5")), S_OK);
    ASSERT_EQ(filter->SetPort(5500), S_OK);

    // The filter names the page; the page comes from the same library, never aggregated.
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter.As(&pages), S_OK);
    CAUUID list;
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    // GetPages hands the array over to the caller, so the identifier is copied out before the
    // array is freed.
    const CLSID pageClass = list.pElems[0];
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(pageClass, CLSID_KestraneProperties);

    ComPtr<IPropertyPage> page;
    ComPtr<IPropertyPage> aggregated;
    EXPECT_EQ(CoCreateInstance(pageClass, filter.Get(), CLSCTX_INPROC_SERVER, &aggregated),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, &page), S_OK);

    PROPPAGEINFO info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, "Basic settings");
    CoTaskMemFree(info.pszTitle);

    ComPtr<RecordingSite> site(new RecordingSite);
    ASSERT_EQ(page->SetPageSite(site.Get()), S_OK);
    IUnknown* objects[] = {filter.Get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    const auto frame = testing::MakeFrame();
    ASSERT_EQ(page->Activate(frame.get(), &testing::kPageRect, false), S_OK);
    ASSERT_EQ(frame->Children().size(), 1u);
    const HWND dialog = frame->Children()[0];
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_MULTICAST_ADDRESS)), "239.0.0.5");
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_PORT)), "5500");

    // Typed keys are added after the existing text, so without this step the box would hold
    // 550070000.
    ClearText(dialog, IDC_PORT);
    TypeText(dialog, IDC_PORT, "70000");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_FALSE(site->statusChanges.empty());
    ASSERT_EQ(page->Apply(), S_OK);
    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_TRUE(frame->Children().empty());
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    ASSERT_EQ(page->SetPageSite(nullptr), S_OK);

    std::uint16_t port = 0;
    std::uint32_t group = 0;
    filter->GetPort(&port);
    filter->GetMulticastIp(&group);
    // A port has 16 bits, so 70000 arrives as its low 16 bits: 70000 - 65536 = 4464. The group was
    // not edited and must come back unchanged.
    EXPECT_EQ(port, 4464);
    EXPECT_EQ(group, Ipv4("239.0.0.5"));
}

}  // namespace
}  // namespace velvica
