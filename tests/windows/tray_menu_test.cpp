// The tray's popup menu as Windows holds it: what another process cannot
// read under Wine, so the GUI tests tell its items apart only by what they do.

#include "shell/win32/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvane {
namespace {

struct ShownItem {
  UINT command;
  std::wstring text;
  bool enabled;
};

// Reads the items by position, not by command, so the vector keeps the menu's order.
// GetMenuItemCount gives -1 on failure, and the loop then adds nothing.
std::vector<ShownItem> items_of(HMENU menu) {
  std::vector<ShownItem> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    // Built anew for each item: the call overwrites cch with the length of the text, so a reused
    // structure would offer the next item too small a buffer.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_FTYPE;
    wchar_t text[256] = {};
    info.dwTypeData = text;
    info.cch = 256;
    EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
    EXPECT_EQ(info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW), 0u);
    items.push_back({info.wID, text, (info.fState & MFS_DISABLED) == 0});
  }
  return items;
}

TEST(Win32TrayMenu, ShowsTheItemsInOrderAsCommandsWithTheirTextsAsTheyStand) {
  const shell::TrayMenu menu = {
      {.id = "open", .text = "Open Vorn", .enabled = true, .accelerator = std::nullopt},
      {.id = "browser", .text = "Open in the browser", .enabled = true, .accelerator = std::nullopt},
      {.id = "quit", .text = "Quit", .enabled = true, .accelerator = std::nullopt},
      {.id = "both", .text = "Salt & pepper", .enabled = false, .accelerator = "Ctrl+P"},
      {.id = "wide", .text = "Caf\xc3\xa9 \xe2\x80\xa6", .enabled = true, .accelerator = std::nullopt},
  };
  auto popup = shell::win32::create_popup_menu(menu);
  ASSERT_TRUE(popup) << popup.error().message;
  const auto items = items_of(*popup);
  // No window owns this menu, so it has to be destroyed here; items holds copies of the texts.
  DestroyMenu(*popup);
  ASSERT_EQ(items.size(), 5u);
  // Commands count from 1 in menu order. A single & would mark the next character as a mnemonic,
  // so the text needs &&, and the tab moves Ctrl+P into the accelerator column.
  const ShownItem expected[] = {
      {1, L"Open Vorn", true},
      {2, L"Open in the browser", true},
      {3, L"Quit", true},
      {4, L"Salt && pepper\tCtrl+P", false},
      {5, L"Caf\u00e9 \u2026", true},
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].command, expected[i].command);
    EXPECT_EQ(items[i].text, expected[i].text);
    EXPECT_EQ(items[i].enabled, expected[i].enabled);
  }
}

// The byte 0xFF occurs in no UTF-8 text. The call must give an error instead of a menu, and its
// message must contain the item's id.
TEST(Win32TrayMenu, RefusesTextThatIsNotUtf8) {
  const shell::TrayMenu menu = {
      {.id = "bad", .text = "\xff", .enabled = true, .accelerator = std::nullopt},
  };
  auto popup = shell::win32::create_popup_menu(menu);
  ASSERT_FALSE(popup);
  EXPECT_NE(popup.error().message.find("bad"), std::string::npos);
}

}  // namespace
}  // namespace talvane
