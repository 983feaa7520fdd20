// The property page over the real source filter, created directly in this program.

#include <gtest/gtest.h>

#include "filter/shell/push_source_udp.h"
#include "filter/shell/udp_filter_prop.h"
#include "filter/shell/udp_filter_prop_dialog.h"
#include "platform/com/com_ptr.h"
#include "platform/dialog/dialog_input.h"
#include "platform/dialog/dialog_items.h"
#include "tests/property_page/page_test_support.h"

namespace velvica {
namespace {

using testing::Ipv4;

// Edits two of the filter's three values through the page and checks when they arrive. Apply and
// Deactivate both succeed while the filter still holds the old port; SetObjects with no objects is
// the step after which the new values can be read. Code that reads the filter earlier sees the old
// settings.
TEST(RealFilterPageTest, ValuesReachTheFilterWhenThePageLetsItGo) {
    ComPtr<CPushSourceUdp> filter(new CPushSourceUdp);
    ASSERT_EQ(filter->SetMulticastIp(Ipv4("239.0.0.5")), S_OK);
    ASSERT_EQ(filter->SetNicIp(Ipv4("127.0.0.1")), S_OK);
    ASSERT_EQ(filter->SetPort(5500), S_OK);

    ComPtr<CUdpFilterProp> page(new CUdpFilterProp);
    // The cast fixes which base the IUnknown pointer is taken from.
    IUnknown* objects[] = {static_cast<IUdpMulticast*>(filter.Get())};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    // The page is activated without a parent window, so its dialog is fetched from the page and
    // not from a frame.
    ASSERT_EQ(page->Activate(nullptr, &testing::kPageRect, false), S_OK);
    const HWND dialog = page->PageWindow();
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_MULTICAST_ADDRESS)), "239.0.0.5");
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_NIC_ADDRESS)), "127.0.0.1");
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_PORT)), "5500");

    ClearText(dialog, IDC_PORT);
    TypeText(dialog, IDC_PORT, "6000");
    TypeText(dialog, IDC_NIC_ADDRESS, "0.0.0.0");
    ASSERT_EQ(page->Apply(), S_OK);
    ASSERT_EQ(page->Deactivate(), S_OK);
    std::uint16_t port = 0;
    filter->GetPort(&port);
    EXPECT_EQ(port, 5500);  // not before the page lets the filter go
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);

    std::uint32_t group = 0;
    // Starts at 1 because the expected result is 0; otherwise a getter that wrote nothing would
    // pass.
    std::uint32_t nic = 1;
    filter->GetMulticastIp(&group);
    filter->GetNicIp(&nic);
    filter->GetPort(&port);
    EXPECT_EQ(group, Ipv4("239.0.0.5"));
    EXPECT_EQ(nic, 0u);
    EXPECT_EQ(port, 6000);
}

}  // namespace
}  // namespace velvica
