#pragma once
// The element palette: the 25 base kinds with their tab, button and element
// menu item, and the pictures of palette and tool buttons.
#include <QIcon>
#include <QString>
#include <span>

struct PaletteEntry {
    int kind;               // ElementKind armed
    const char* page;       // palette tab
    const char* button;     // speed button
    const char* menuItem;   // element-menu item, nullptr when the kind has none
    const char* caption;    // element-menu caption, nullptr when none
};

// The three tabs in order.
std::span<const char* const> PalettePages();
// The 25 entries, grouped by tab in the order of the buttons on it.
std::span<const PaletteEntry> PaletteEntries();

// A small picture of a kind's symbol for its palette button.
QIcon KindIcon(int kind);
// A picture for a tool button, by the button's name.
QIcon ToolIcon(const QString& buttonName);
