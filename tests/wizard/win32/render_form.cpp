// Pictures of the Win32 wizard window as the screen shows it: each of the six pages with
// realistic content, the welcome page once more while the search for updates waits
// (Abbrechen beside a disabled Next), the log page once more after a rolled-back run, the
// offer page once more at 150 %, and the message boxes, as BMP files (win32-<name>.bmp)
// in the folder given as the only argument.
#include "platform/win32/Win32.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/PathRules.h"
#include "platform/Platform.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinUi.h"
#include "wizard/WizardTexts.h"
#include "wizard/win32/Win32Form.h"

namespace {

using vel::Page;
using vel::ViewLabel;

const char* const kInfo =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
    "{\\colortbl ;\\red0\\green0\\blue128;}"
    "\\fs18{\\b\\cf1 Neu in Vellumark 1.4:}\\par "
    "- Briefvorlagen im Ordner data\\\\templates\\par "
    "- Automatisches Speichern alle 5 Minuten\\par "
    "- {\\i Schnellere} Suche in gro\\'dfen Archiven\\par "
    "- Fehlerbehebungen beim Drucken\\par}";

// The log while the second of two files downloads.
const char* const kLog[] = {
    "Beginne Download von http://updates.vellumark.example/1.4.0.2/Vellumark.exe",
    "Beginne Download von http://updates.vellumark.example/1.4.0.2/doc/help.html",
};

// The log of a run that could not replace a file another program held open, with the
// paths as the run writes them.
std::vector<std::string> RolledBackLog() {
  const std::string dir = "C:/Program Files/Vellumark/";
  const std::string folder = dir + ".vellumark-update/";
  using vel::UserPath;
  return {
      "Beginne Download von http://updates.vellumark.example/1.4.0.2/Vellumark.exe",
      "Beginne Download von http://updates.vellumark.example/1.4.0.2/data/templates/letter.txt",
      "Alte Programmdateien sichern (f\u00fcr eventuelles Rollback).",
      "L\u00f6sche alte Programmdateien.",
      "Update fehlgeschlagen. Konnte Datei " + UserPath(dir + "data/templates/letter.txt") + " nicht l\u00f6schen",
      "Grund: Die Datei wird von einem anderen Prozess verwendet",
      "Starte Rollback ...",
      "Wiederherstellung von " + UserPath(dir + "Vellumark.exe"),
      "L\u00f6sche tempor\u00e4re Dateien",
      "L\u00f6sche " + UserPath(folder + "1.new"),
      "L\u00f6sche " + UserPath(folder + "2.new"),
  };
}

struct Quiet : vel::win32::FormEvents {
  void FormShow() override {}
  void btNextClick() override {}
  void lblUpdateWebsiteClick() override {}
  void btCopyLogClick() override {}
  void btCancelClick() override {}
  bool FormCloseQuery() override { return true; }
};

// The window's rectangle as the screen shows it, to a 24-bit BMP file.
bool Capture(HWND window, const std::string& file) {
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // bottom-up, as BMP files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
  const DWORD size = stride * static_cast<DWORD>(h);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof(header) + sizeof(info.bmiHeader);
  header.bfSize = header.bfOffBits + size;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof(header));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  out.write(static_cast<const char*>(bits), size);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return static_cast<bool>(out);
}

void Settle(vel::win32::Win32Form& form) {
  for (int i = 0; i < 20; ++i) {
    form.ProcessEvents(false);
    Sleep(25);
  }
}

bool SavePage(vel::win32::Win32Form& form, Page page, const std::string& folder, const std::string& name) {
  form.ShowPage(page);
  RedrawWindow(form.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Settle(form);
  return Capture(form.Handle(), folder + "/win32-" + name + ".bmp");
}

// Shows the box; a helper thread takes its picture once it is up and answers it.
bool SaveBox(const std::string& text, const std::string& caption, vel::MsgIcon icon, vel::MsgButtons buttons,
             const std::string& folder, const char* name) {
  std::atomic<bool> saved{false};
  std::thread taker([&] {
    const std::wstring title = vel::Wide(caption);
    for (int i = 0; i < 200; ++i) {
      HWND box = FindWindowW(L"#32770", title.c_str());
      if (box && IsWindowVisible(box)) {
        Sleep(400);
        saved = Capture(box, folder + "/win32-" + name + ".bmp");
        PostMessageW(box, WM_COMMAND, buttons == vel::MsgButtons::YesNo ? IDNO : IDOK, 0);
        return;
      }
      Sleep(50);
    }
  });
  vel::WindowsUi().MessageBox(text, caption, icon, buttons);
  taker.join();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_form <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  Quiet quiet;
  vel::win32::Win32Form form(quiet);
  form.Show();
  Settle(form);
  std::fprintf(stderr, "render_form: face %s\n", vel::Narrow(form.FontFace()).c_str());
  bool ok = SavePage(form, Page::Standard, folder, "Standard");
  form.SetNextEnabled(false);
  form.SetCancelVisible(true);
  ok = SavePage(form, Page::Standard, folder, "Standard-search") && ok;
  form.SetCancelVisible(false);
  form.SetNextEnabled(true);

  form.SetLabel(ViewLabel::lblOwnVersion, "1.0.0.0");
  form.SetLabel(ViewLabel::lblNewVersion, "1.4.0.2");
  form.SetLabel(ViewLabel::lblProgramDir, vel::UserPath("C:/Program Files/Vellumark/"));
  form.SetLabel(ViewLabel::lblDownloadSize, "Download: 1,2 MB statt 48,5 MB");
  form.ShowInfo(kInfo);
  ok = SavePage(form, Page::step1, folder, "step1") && ok;

  for (const char* line : kLog) form.AppendLog(line);
  form.SetNextEnabled(false);
  form.SetCopyLogVisible(true);
  form.SetCancelVisible(true);  // the files are still downloading
  form.SetProgress(1000, 620);
  form.SetLabel(ViewLabel::lblStatus,
                "Datei 2 von 2 \u00b7 12,4 MB von 60,0 MB \u00b7 3,1 MB/s \u00b7 noch etwa 15 s");
  ok = SavePage(form, Page::step2, folder, "step2") && ok;

  // The same page once the run has rolled back: the paths in the log as Windows spells them.
  form.SetCancelVisible(false);
  SendMessageW(form.Control(vel::form::Ctl::memoLog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  for (const std::string& line : RolledBackLog()) form.AppendLog(line);
  form.SetNextEnabled(true);
  form.SetNextCaption("Beenden");
  form.SetLabel(ViewLabel::lblStatus, "");
  ok = SavePage(form, Page::step2, folder, "step2-rolledback") && ok;
  form.SetNextCaption("Weiter >");

  form.SetNextEnabled(true);
  form.SetCopyLogVisible(false);
  form.SetCancelVisible(false);
  ok = SavePage(form, Page::noUpdateNeeded, folder, "noUpdateNeeded") && ok;
  form.SetNextCaption("Beenden");
  ok = SavePage(form, Page::updateFinished, folder, "updateFinished") && ok;
  form.SetLabel(ViewLabel::lblUpdateWebsite, "http://www.vellumark.example/download");
  ok = SavePage(form, Page::updateWebsite, folder, "updateWebsite") && ok;

  // The offer page as a monitor at 150 % has it.
  form.SetNextCaption("Weiter >");
  RECT r;
  GetWindowRect(form.Handle(), &r);
  SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r));
  ok = SavePage(form, Page::step1, folder, "step1-150") && ok;
  SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&r));

  using vel::MsgButtons;
  using vel::MsgIcon;
  namespace texts = vel::texts;
  ok = SaveBox(texts::kManualStart, "Vellumark", MsgIcon::Error, MsgButtons::Ok, folder, "box-manual-start") && ok;
  ok = SaveBox(texts::kProgramFileMissing, "Auto Update", MsgIcon::Error, MsgButtons::Ok, folder,
               "box-program-file-missing") && ok;
  ok = SaveBox(texts::kRightsWarning, "AutoUpdate", MsgIcon::Question, MsgButtons::YesNo, folder,
               "box-rights-warning") && ok;
  ok = SaveBox(std::string(texts::kNotLoaded) + "HTTP/1.1 404 Not Found", "Auto Update", MsgIcon::Error,
               MsgButtons::Ok, folder, "box-not-loaded") && ok;
  ok = SaveBox(texts::kLogCopied, "Auto Update", MsgIcon::Information, MsgButtons::Ok, folder, "box-log-copied") &&
       ok;
  ok = SaveBox(std::string(texts::kNoUrlOpenerBefore) + "http://www.vellumark.example/download" +
                   texts::kNoUrlOpenerAfter,
               "Auto Update", MsgIcon::Error, MsgButtons::Ok, folder, "box-no-url-opener") && ok;
  ok = SaveBox(texts::kStopUpdateQuestion, "Auto Update", MsgIcon::Question, MsgButtons::YesNo, folder,
               "box-stop-update") && ok;
  form.CloseWindow();
  return ok ? 0 : 1;
}
