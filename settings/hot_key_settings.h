// The six hot keys as the settings keep them: which command each starts, its key in tovrix.ini,
// and the key it has when the file names none.
#pragma once

#include <QKeyCombination>
#include <QString>

inline constexpr int kHotKeyCount = 6;

struct HotKeySetting {
    const char* iniKey;
    // Qt's portable text, as the file holds it.
    const char* defaultKey;
    // The command as the menu names it, for the dialog and the notices.
    const char* command;
};

// In the order the keys are registered, read and written.
inline constexpr HotKeySetting kHotKeySettings[kHotKeyCount] = {
    {"HotKeyDesktop", "Ctrl+F11", "桌面抓屏"},   {"HotKeyWindow", "Ctrl+F12", "当前活动窗口抓屏"},
    {"HotKeyArea", "Ctrl+F10", "区域抓屏"},      {"HotKeyHot", "Ctrl+F9", "热点窗口抓屏"},
    {"HotKeyRecord", "Ctrl+F8", "当前区域录像"}, {"HotKeyStop", "Ctrl+F7", "停止录像"},
};
inline constexpr int kHotKeyRecord = 4;
inline constexpr int kHotKeyStop = 5;

// The one key combination text names (Qt's portable text: "Ctrl+F11", "Ctrl+Alt+S"), written back
// in Qt's own spelling in *normalized; empty text is a valid "no key". False for anything else:
// words Qt does not know, a modifier alone, a sequence of several keys.
bool ParseHotKey(const QString& text, QString* normalized);

// The combination of a text ParseHotKey accepted; an empty combination for no key.
QKeyCombination HotKeyCombination(const QString& normalized);
