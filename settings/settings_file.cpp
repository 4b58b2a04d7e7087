// The settings file (beside a portable program, in the user's configuration folder for an
// installed one): read at start, written when the settings are confirmed.
#include <algorithm>

#include "platform/program_paths.h"
#include "platform/sysutils.h"
#include "settings/hot_key_settings.h"
#include "settings/ini_file.h"
#include "shell/UFrmMain.h"

namespace {

const QString kSection = QStringLiteral("TOV");

// An installed copy that cannot find the user's home folder reads no file at all, so the program
// starts with its defaults; saving then shows why.
AnsiString PathToRead() {
    try {
        return SettingsFilePath();
    } catch (const Exception&) {
        return AnsiString();
    }
}

struct StyleWord {
    const char* word;
    TFontStyle style;
};
constexpr StyleWord kStyleWords[] = {{"fsBold", fsBold},
                                     {"fsItalic", fsItalic},
                                     {"fsUnderline", fsUnderline},
                                     {"fsStrikeOut", fsStrikeOut}};

}  // namespace

void TFrmMain::LoadSettings() {
    TIniFile ini(PathToRead());
    AutoMask = ini.ReadBool(kSection, "AutoMask", false);
    MaskStr = ToAnsi(ini.ReadString(kSection, "MaskStr", QStringLiteral("示例文字")));
    MaskFont->SetName(ini.ReadString(kSection, "FontName", QStringLiteral("宋体")));
    MaskFont->SetHeight(ini.ReadInteger(kSection, "FontHeight", 12));
    // Each word counts wherever it stands in the value, spelled exactly; the rest is ignored.
    AnsiString styleWords = ToAnsi(ini.ReadString(kSection, "FontStyle", QStringLiteral("fsBold")));
    TFontStyles style = 0;
    for (const StyleWord& s : kStyleWords)
        if (styleWords.find(s.word) != AnsiString::npos) style |= s.style;
    MaskFont->SetStyle(style);
    MaskFont->SetColor(ini.ReadInteger(kSection, "FontColor", 0));
    AutoPathName = ToAnsi(ini.ReadPath(kSection, "AutoPathName", QString()));
    v_pos = ini.ReadInteger(kSection, "v_pos", 0);
    h_pos = ini.ReadInteger(kSection, "h_pos", 0);
    bDelay = ini.ReadBool(kSection, "bDelay", false);
    bMul = ini.ReadBool(kSection, "bMul", false);
    DelaySec = ini.ReadInteger(kSection, "DelaySec", 0);
    MulMilSec = ini.ReadInteger(kSection, "MulMilSec", 0);
    MulNum = ini.ReadInteger(kSection, "MulNum", 0);
    BitCount = ini.ReadInteger(kSection, "BitCount", 24);
    RecStep = ini.ReadInteger(kSection, "RecStep", 100);
    // A format this program does not know records as it always has; a quality out of x264's
    // range takes the nearest it has.
    RecFormat = ini.ReadInteger(kSection, "RecFormat", 0);
    if (RecFormat < 0 || RecFormat > 2) RecFormat = 0;
    RecQuality = std::clamp(ini.ReadInteger(kSection, "RecQuality", 23), 0, 51);
    RecCursor = ini.ReadBool(kSection, "RecCursor", false);
    ShotToClipboard = ini.ReadBool(kSection, "ShotToClipboard", false);
    // A key the file spells wrongly keeps its default rather than leaving the command without
    // one; the user is told which entry was not understood.
    HotKeySettingErrors.clear();
    for (int i = 0; i < kHotKeyCount; ++i) {
        const HotKeySetting& setting = kHotKeySettings[i];
        const QString defaultKey = QString::fromLatin1(setting.defaultKey);
        const QString text = ini.ReadString(kSection, setting.iniKey, defaultKey);
        if (ParseHotKey(text, &HotKeys[i])) continue;
        HotKeys[i] = defaultKey;
        HotKeySettingErrors << QStringLiteral("%1=%2").arg(QString::fromLatin1(setting.iniKey),
                                                           text);
    }
}

void TFrmMain::SaveSettings() {
    // Built afresh each time, so a test or the user's environment can move it; an installed
    // copy's first save makes its folder.
    TIniFile ini(SettingsFilePath());
    ForceSettingsFolder();
    ini.WriteBool(kSection, "AutoMask", AutoMask);
    ini.WriteString(kSection, "MaskStr", FromAnsi(MaskStr));
    ini.WriteString(kSection, "FontName", MaskFont->Name());
    ini.WriteInteger(kSection, "FontHeight", MaskFont->Height());
    QString styleWords;
    for (const StyleWord& s : kStyleWords)
        if (MaskFont->Style() & s.style) styleWords += QString::fromLatin1(s.word) + ' ';
    ini.WriteString(kSection, "FontStyle", styleWords);
    ini.WriteInteger(kSection, "FontColor", MaskFont->Color());
    ini.WritePath(kSection, "AutoPathName", FromAnsi(AutoPathName));
    ini.WriteInteger(kSection, "v_pos", v_pos);
    ini.WriteInteger(kSection, "h_pos", h_pos);
    ini.WriteBool(kSection, "bDelay", bDelay);
    ini.WriteBool(kSection, "bMul", bMul);
    ini.WriteInteger(kSection, "DelaySec", DelaySec);
    ini.WriteInteger(kSection, "MulMilSec", MulMilSec);
    ini.WriteInteger(kSection, "MulNum", MulNum);
    ini.WriteInteger(kSection, "BitCount", BitCount);
    ini.WriteInteger(kSection, "RecStep", RecStep);
    ini.WriteInteger(kSection, "RecFormat", RecFormat);
    ini.WriteInteger(kSection, "RecQuality", RecQuality);
    ini.WriteBool(kSection, "RecCursor", RecCursor);
    ini.WriteBool(kSection, "ShotToClipboard", ShotToClipboard);
    for (int i = 0; i < kHotKeyCount; ++i)
        ini.WriteString(kSection, kHotKeySettings[i].iniKey, HotKeys[i]);
    // All the keys reach the file together or not at all.
    ini.UpdateFile();
}

QString TFrmMain::LoadScreenCastToken() {
    return TIniFile(PathToRead()).ReadString(kSection, "ScreenCastToken", QString());
}

void TFrmMain::SaveScreenCastToken(const QString& token) {
    // Only this key changes: the user's other settings are written by the settings dialog alone.
    // A file that cannot be written only means the desktop asks again at the next recording.
    try {
        TIniFile ini(SettingsFilePath());
        ForceSettingsFolder();
        ini.WriteString(kSection, "ScreenCastToken", token);
        ini.UpdateFile();
    } catch (const Exception&) {
    }
}
