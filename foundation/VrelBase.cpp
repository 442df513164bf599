#include "foundation/VrelBase.h"

#include "platform/Text.h"

namespace vrel {

namespace detail {

void RaiseObjectListIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void RaiseObjectListNotSorted() {
    throw Exception("Lista de Objetos não foi ordenada por chamada ao método \"Sort\"");
}

void RaiseObjectListNoDefaultItem() {
    throw EInvalidOperation("This list creates no items by itself: its item class needs arguments");
}

}  // namespace detail

namespace {

// The name part of a header line: the text before the first ":" (the whole
// line when it has none), trimmed.
std::string HeaderName(std::string_view line) {
    const std::size_t colon = line.find(':');
    return Trim(colon == std::string_view::npos ? line : line.substr(0, colon));
}

}  // namespace

int THttpHeader::GetHeaderIndex(std::string_view AHeader) const {
    std::string_view wanted = AHeader;
    // A caller may pass the name with its colon ("Content-Type:").
    if (!wanted.empty() && wanted.back() == ':') wanted.remove_suffix(1);
    const std::string name = Trim(wanted);
    if (name.empty()) return -1;
    for (int i = 0; i < Count(); ++i)
        if (SameText(HeaderName(Strings(i)), name)) return i;
    return -1;
}

std::string THttpHeader::GetHeaderValue(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) return {};
    const std::string& line = Strings(AIndex);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    return Trim(std::string_view(line).substr(colon + 1));
}

std::string THttpHeader::GetHeaderValue(std::string_view AHeader) const {
    return GetHeaderValue(GetHeaderIndex(AHeader));
}

int THttpHeader::AddHeader(std::string_view AHeader, std::string_view AValue) {
    const std::string line = std::string(AHeader) + ": " + std::string(AValue);
    const int index = GetHeaderIndex(AHeader);
    if (index < 0) return Add(line);
    if (Sorted()) {
        // A sorted list keeps its order: take the old line out and add anew.
        Delete(index);
        return Add(line);
    }
    SetStrings(index, line);
    return index;
}

}  // namespace vrel
