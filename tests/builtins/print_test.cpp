// printVar on a real printer: the test set-up (pdf-printer.sh) makes a CUPS queue that
// writes PDF files the default printer, Wine takes it over as its own default, and the
// printed page is read back with pdftotext.
#include "bridge/dispatcher.h"
#include "builtins/application_class.h"
#include "tests/builtins/fake_form.h"
#include "tests/support/projector_harness.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelvorn::testing {
namespace {

using testing_support::fileText;
using testing_support::runOnX;
using testing_support::widen;

constexpr char kQueue[] = "KelvornPDF";

// Waits until `path` exists and has kept its size for a moment (the PDF is written by a
// CUPS backend at its own pace).
bool waitForFile(const std::wstring& path, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    LONGLONG lastSize = -1;
    while (GetTickCount() - start < timeoutMs) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            const LONGLONG size = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            if (size > 0 && size == lastSize) return true;
            lastSize = size;
        }
        Sleep(250);
    }
    return false;
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
        if (c == '\n' || c == '\f') {
            const std::size_t first = line.find_first_not_of(" \r");
            if (first != std::string::npos) lines.push_back(line.substr(first, line.find_last_not_of(" \r") - first + 1));
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

TEST(ApplicationPrint, PrintsEachCarriageReturnPieceOnItsOwnLineWithoutADialog) {
    const char* folder = std::getenv("KELVORN_PDF_DIR");
    ASSERT_NE(folder, nullptr) << "KELVORN_PDF_DIR names the folder the PDF queue writes into";
    wchar_t printer[256];
    DWORD size = 256;
    ASSERT_TRUE(GetDefaultPrinterW(printer, &size)) << "Wine has no default printer (error " << GetLastError() << ")";
    ASSERT_EQ(std::wstring(printer), widen(kQueue)) << "the set-up's PDF queue is not Wine's default printer";

    // The document is named after the projector title, and the queue names its file
    // after the document.
    const std::string document = "kelvorn-print-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount());
    const std::string pdf = std::string(folder) + "/" + document + ".pdf";
    const std::string text = std::string(folder) + "/" + document + ".txt";

    ProjectorSettings settings;
    Dispatcher dispatcher;
    FakeApplicationServices services;
    services.currentTitle = widen(document);
    builtins::ApplicationClass application{settings, dispatcher, services};
    application.initialise();
    // With one argument nothing is printed; "false" prints without a dialog, so this
    // returns without anyone answering one.
    EXPECT_EQ(invoke(application, L"printVar", nullptr, {L"not printed"}), L"");
    EXPECT_EQ(invoke(application, L"printVar", nullptr, {L"first line\rsecond line\rthird line", L"false"}), L"");

    const std::wstring pdfPath = testing_support::treePath("KELVORN_PDF_DIR", "/" + document + ".pdf");
    ASSERT_TRUE(waitForFile(pdfPath, 60000)) << "no " << pdf << " from the PDF queue";
    ASSERT_TRUE(runOnX("pdftotext -layout '" + pdf + "' '" + text + ".part' && mv '" + text + ".part' '" + text + "'"));
    const std::wstring textPath = testing_support::treePath("KELVORN_PDF_DIR", "/" + document + ".txt");
    ASSERT_TRUE(waitForFile(textPath, 30000)) << "pdftotext gave no " << text;

    EXPECT_EQ(nonEmptyLines(fileText(textPath)),
              (std::vector<std::string>{"first line", "second line", "third line"}));
    DeleteFileW(pdfPath.c_str());
    DeleteFileW(textPath.c_str());
}

}  // namespace
}  // namespace kelvorn::testing
