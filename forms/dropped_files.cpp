// Files dropped from the shell on a form that accepts them (slot 12): the movie hears
// them as onDragDrop and the DragDrop event.
#include "forms/form.h"

#include <shellapi.h>

namespace kelvorn {

void Form::filesDropped(HDROP drop) {
    bridge::TextList paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Sized from the path itself: a fixed buffer would cut long (\\?\) paths short.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(std::move(path));
    }
    raise(bridge::event::dragDrop(paths));
    DragFinish(drop);
}

}  // namespace kelvorn
