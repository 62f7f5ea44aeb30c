// kel.FileSystem.BinaryFile: open(path, mode) gives a number that the other methods take
// first; every file still open is closed when the projector releases its modules.
#include "binary_file.h"

#include "base64.h"
#include "numbered_objects.h"
#include "paths.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn::modules::files {
namespace {

namespace reply = sdk::reply;
using sdk::Arguments;

class BinaryFiles : public sdk::Module {
public:
    BinaryFiles() : Module(L"kel.FileSystem.BinaryFile", L"Kelvorn") {}

    bool initialise() override {
        // open(path[, mode]): "read" (the default), "write" (made empty) or "append".
        method(L"open", [this](FormInterface&, const Arguments& a) {
            const std::wstring path = checkedPath(a, 0);
            const std::wstring mode = a.text(1, L"read");
            // Read is the default; write empties or creates the file, and append creates it if
            // missing.
            DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
            if (mode == L"write") {
                access = GENERIC_READ | GENERIC_WRITE;
                disposition = CREATE_ALWAYS;
            } else if (mode == L"append") {
                access = GENERIC_READ | GENERIC_WRITE;
                disposition = OPEN_ALWAYS;
            } else if (mode != L"read") {
                sdk::Arguments::bad(1, L"not read, write or append");
            }
            // FILE_SHARE_READ lets other programs read the file while it is open here, but not
            // write to it.
            FileHandle file(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) fail(L"open", path);
            // Append moves to the end once at open; a later seek can still move elsewhere.
            if (mode == L"append") SetFilePointer(file.get(), 0, nullptr, FILE_END);
            // The number returned is the one every other method takes as its first argument.
            return reply::number(files_.add(std::move(file)));
        });
        // read(file, count): up to count bytes from the current position, as base64 (empty
        // at the end of the file).
        method(L"read", [this](FormInterface&, const Arguments& a) {
            HANDLE file = opened(a);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(a.integer(1, 0, 64 * 1024 * 1024)));
            DWORD got = 0;
            // A count of zero skips ReadFile and answers an empty string.
            if (!bytes.empty() && !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
                fail(L"read", L"file " + a.text(0));
            // At the end of the file `got` is 0, so the answer is empty.
            bytes.resize(got);
            return reply::string(toBase64(bytes));
        });
        // write(file, base64): the number of bytes written.
        method(L"write", [this](FormInterface&, const Arguments& a) {
            HANDLE file = opened(a);
            const auto bytes = fromBase64(a.text(1));
            if (!bytes) sdk::Arguments::bad(1, L"not base64");
            DWORD written = 0;
            // Empty data writes nothing and answers 0; a write that puts fewer bytes than asked
            // counts as failure.
            if (!bytes->empty() &&
                (!WriteFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &written, nullptr) ||
                 written != bytes->size()))
                fail(L"write", L"file " + a.text(0));
            return reply::number(static_cast<long long>(written));
        });
        method(L"seek", [this](FormInterface&, const Arguments& a) {
            HANDLE file = opened(a);
            LARGE_INTEGER to{};
            // Seek is absolute, counted from the start of the file.
            to.QuadPart = a.integer(1, 0, 0x7FFFFFFFFFFFLL);
            if (!SetFilePointerEx(file, to, nullptr, FILE_BEGIN)) fail(L"seek", L"file " + a.text(0));
            return reply::boolean(true);
        });
        method(L"position", [this](FormInterface&, const Arguments& a) {
            HANDLE file = opened(a);
            LARGE_INTEGER zero{}, at{};
            // Moving by zero from the current position reports where the pointer is.
            SetFilePointerEx(file, zero, &at, FILE_CURRENT);
            return reply::number(static_cast<long long>(at.QuadPart));
        });
        method(L"size", [this](FormInterface&, const Arguments& a) {
            LARGE_INTEGER size{};
            GetFileSizeEx(opened(a), &size);
            return reply::number(static_cast<long long>(size.QuadPart));
        });
        method(L"close", [this](FormInterface&, const Arguments& a) {
            files_.remove(a, 0);
            return reply::boolean(true);
        });
        return true;
    }

    void releaseMethods() override {
        // Open files are closed before the methods are released, so no handle outlives the
        // module's methods.
        files_.clear();
        Module::releaseMethods();
    }

private:
    // The file number is always the first argument.
    HANDLE opened(const Arguments& a) { return files_.at(a, 0).get(); }

    sdk::NumberedObjects<FileHandle> files_{L"file"};
};

}  // namespace

RuntimeModule& binaryFiles() {
    // Built on the first call and shared by every later call.
    static BinaryFiles module;
    return module;
}

}  // namespace kelvorn::modules::files
