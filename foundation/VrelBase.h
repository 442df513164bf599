// Base types of the fiscal library: the owning object list every collection
// of the fiscal model is built on, the HTTP header list, the component base
// and the root of the library's exceptions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/StringList.h"

namespace vrel {

// Root of the fiscal library's exceptions.
VREL_DECLARE_EXCEPTION(EVrelException, Exception);

namespace detail {
[[noreturn]] void RaiseObjectListIndexError(int index);
[[noreturn]] void RaiseObjectListNotSorted();
[[noreturn]] void RaiseObjectListNoDefaultItem();
}  // namespace detail

// Ordered list of objects of type T. When it owns its objects (the usual
// case) an object is destroyed when it is deleted from the list, when the
// list is cleared and when the list is destroyed; Extract hands an object
// back to the caller without destroying it. A list that does not own its
// objects only refers to them.
//
// The list remembers whether it is sorted: Sort sets the flag, Add and Insert
// clear it, other changes leave it alone (keeping the order valid after them
// is the caller's duty). FindObject is a binary search that needs the flag.
//
// Collections derive from it with their item class; New creates an item
// with T's default constructor (override it when items need arguments), and
// Assign copies another list deeply through T::Assign.
template <typename T>
class TVrelObjectList {
public:
    // Comparison of two items: negative, 0 or positive.
    using TCompare = std::function<int(const T&, const T&)>;

    explicit TVrelObjectList(bool freeObjects = true) : ownsObjects_(freeObjects) {}
    virtual ~TVrelObjectList() { ReleaseAll(); }
    TVrelObjectList(const TVrelObjectList&) = delete;
    TVrelObjectList& operator=(const TVrelObjectList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }
    bool IsSorted() const { return fIsSorted; }

    // The item at a zero-based index; EListError "List index out of bounds (%d)" outside 0..Count-1.
    T* Items(int index) const {
        CheckIndex(index);
        return items_[static_cast<std::size_t>(index)].get();
    }
    T& operator[](int index) const { return *Items(index); }
    T* First() const { return Items(0); }
    T* Last() const { return Items(Count() - 1); }
    // Replaces the item at the index (the old one is destroyed when owned).
    void SetItems(int index, std::unique_ptr<T> object) {
        CheckIndex(index);
        Release(items_[static_cast<std::size_t>(index)]);
        items_[static_cast<std::size_t>(index)] = std::move(object);
    }

    // Appends the object and clears the sorted flag; returns its index.
    int Add(std::unique_ptr<T> object) {
        items_.push_back(std::move(object));
        fIsSorted = false;
        return Count() - 1;
    }
    // Appends an object given by pointer (adopted when the list owns its objects).
    int Add(T* object) { return Add(std::unique_ptr<T>(object)); }
    // Inserts at 0..Count and clears the sorted flag.
    void Insert(int index, std::unique_ptr<T> object) {
        if (index < 0 || index > Count()) detail::RaiseObjectListIndexError(index);
        items_.insert(items_.begin() + index, std::move(object));
        fIsSorted = false;
    }

    // Creates an item, appends it with Add and returns it.
    virtual T* New() {
        if constexpr (std::is_default_constructible_v<T>) {
            auto item = std::make_unique<T>();
            T* raw = item.get();
            Add(std::move(item));
            return raw;
        } else {
            detail::RaiseObjectListNoDefaultItem();
        }
    }
    // The same as New.
    T* Add() { return New(); }

    void Delete(int index) {
        CheckIndex(index);
        Release(items_[static_cast<std::size_t>(index)]);
        items_.erase(items_.begin() + index);
    }
    // Deletes the object when it is in the list; returns its former index or -1.
    int Remove(const T* object) {
        const int index = IndexOf(object);
        if (index >= 0) Delete(index);
        return index;
    }
    // Takes the object out of the list without destroying it; null when absent.
    std::unique_ptr<T> Extract(const T* object) {
        const int index = IndexOf(object);
        if (index < 0) return nullptr;
        return ExtractAt(index);
    }
    std::unique_ptr<T> ExtractAt(int index) {
        CheckIndex(index);
        std::unique_ptr<T> object = std::move(items_[static_cast<std::size_t>(index)]);
        items_.erase(items_.begin() + index);
        return object;
    }
    int IndexOf(const T* object) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == object) return static_cast<int>(i);
        return -1;
    }
    void Clear() {
        ReleaseAll();
        items_.clear();
    }
    void Exchange(int index1, int index2) {
        CheckIndex(index1);
        CheckIndex(index2);
        std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
    }
    void Move(int curIndex, int newIndex) {
        if (curIndex == newIndex) return;
        CheckIndex(curIndex);
        CheckIndex(newIndex);
        auto object = std::move(items_[static_cast<std::size_t>(curIndex)]);
        items_.erase(items_.begin() + curIndex);
        items_.insert(items_.begin() + newIndex, std::move(object));
    }

    // Sorts with the comparison (not stable) and sets the sorted flag.
    template <typename Compare>
    void Sort(Compare&& compare) {
        std::sort(items_.begin(), items_.end(), [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
            return compare(static_cast<const T&>(*a), static_cast<const T&>(*b)) < 0;
        });
        fIsSorted = true;
    }

    // Binary search for `item` (any value the comparer accepts as its first
    // argument; the second is a list item). The comparer's result is read
    // strictly: -1 means item sorts before the list item, 1 after, anything
    // else equal. Returns the index of the first equal item, or -1; with
    // `nearest`, a miss gives the index where the item would be inserted.
    // Raises Exception when the list is not sorted.
    template <typename Item, typename Comparer>
    int FindObject(const Item& item, Comparer&& comparer, bool nearest = false) const {
        if (!fIsSorted) detail::RaiseObjectListNotSorted();
        int low = 0;
        int high = Count() - 1;
        int result = -1;
        auto at = [&](int i) -> const T& { return *items_[static_cast<std::size_t>(i)]; };
        while (result == -1 && high >= low) {
            const int mid = (low + high) / 2;
            const int r = comparer(item, at(mid));
            if (r == -1) {
                high = mid - 1;
            } else if (r == 1) {
                low = mid + 1;
            } else {
                result = mid;
                while (result > low && comparer(item, at(result - 1)) == 0) --result;
            }
        }
        if (result == -1 && nearest) result = low;
        return result;
    }

    // Deep copy: clears this list, then for each source item in order creates
    // an item with New and copies the source item into it with T::Assign. The
    // source list is not touched.
    void Assign(const TVrelObjectList& source)
        requires requires(T& a, const T& b) { a.Assign(b); }
    {
        if (&source == this) return;
        Clear();
        for (const auto& item : source.items_) New()->Assign(*item);
    }

    // Iteration over the stored pointers, in order.
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

protected:
    void CheckIndex(int index) const {
        if (index < 0 || index >= Count()) detail::RaiseObjectListIndexError(index);
    }

    std::vector<std::unique_ptr<T>> items_;
    bool fIsSorted = false;

private:
    // Lets go of an object the list does not own, so that it is not destroyed.
    void Release(std::unique_ptr<T>& object) {
        if (!ownsObjects_) (void)object.release();
    }
    void ReleaseAll() {
        for (auto& object : items_) Release(object);
    }

    bool ownsObjects_;
};

// Header lines of an HTTP message, each "name: value". Names are matched
// exactly, ignoring ASCII case: "Accept" does not find "Accept-Charset".
class THttpHeader : public TStringList {
public:
    // Index of the first line whose name (the text before its first ":",
    // trimmed; the whole line when it has none) is `AHeader`; -1 when none
    // or when `AHeader` is empty.
    int GetHeaderIndex(std::string_view AHeader) const;
    // The text after the first ":" of the line, trimmed; empty outside the
    // list or when the line has no ":".
    std::string GetHeaderValue(int AIndex) const;
    std::string GetHeaderValue(std::string_view AHeader) const;
    // Sets the line AHeader + ": " + AValue, replacing the header's line when
    // there is one and appending otherwise; returns the line's index.
    int AddHeader(std::string_view AHeader, std::string_view AValue);
};

enum TVrelAboutInfo : std::uint8_t { VrelAbout };

// Base of the library's components. AboutVrel carries no behaviour.
class TVrelComponent : public TComponent {
public:
    explicit TVrelComponent(TComponent* owner = nullptr) : TComponent(owner) {}

    TVrelAboutInfo AboutVrel() const { return fsAbout; }
    void SetAboutVrel(TVrelAboutInfo value) { fsAbout = value; }

private:
    TVrelAboutInfo fsAbout = VrelAbout;
};

}  // namespace vrel
