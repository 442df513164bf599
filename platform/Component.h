// Component base of the Pascal class library: a component may have an owner,
// which destroys it when the owner itself is destroyed; components that link
// to others without owning them ask for a free notification and are told
// (Notification with opRemove) when the linked component goes, so they can
// clear their pointer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrel {

enum TOperation : std::uint8_t { opInsert, opRemove };

// Base of the class library's objects whose content can be taken from another
// object (settings objects copied into a shared instance, for example). The
// base copies nothing; a class that knows how to take another object's
// content overrides Assign and ignores sources it does not know.
class TPersistent {
public:
    TPersistent() = default;
    virtual ~TPersistent() = default;

    virtual void Assign(const TPersistent& Source) { static_cast<void>(Source); }

protected:
    // Copying is left to the derived classes (no slicing through the base).
    TPersistent(const TPersistent&) = default;
    TPersistent& operator=(const TPersistent&) = default;
};

class TComponent {
public:
    // With an owner, the owner destroys this component when it is destroyed
    // (unless this component was destroyed before, which unregisters it).
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    // Raises EListError "List index out of bounds (%d)" outside 0..ComponentCount-1.
    TComponent* Components(int index) const;
    // This component's position in its owner's list (-1 without an owner);
    // kept up to date on insertion and removal, so reading it costs nothing.
    int ComponentIndex() const { return owner_ ? componentIndex_ : -1; }
    // Takes a component into this owner's list (out of its former owner's).
    void InsertComponent(TComponent* component);
    // Releases a component from this owner without destroying it.
    void RemoveComponent(TComponent* component);

    // Asks that `component` be notified when this one is destroyed, and the
    // other way round (the link is mutual, as in the class library).
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    // Called with opRemove when a component this one is linked to (owned, or
    // registered with FreeNotification) is being destroyed, and with
    // opInsert when a component is inserted into this owner.
    virtual void Notification(TComponent* component, TOperation operation);

private:

    TComponent* owner_ = nullptr;
    int componentIndex_ = -1;                 // position in owner_->components_
    std::string name_;
    std::vector<TComponent*> components_;     // owned, destroyed with this one
    std::vector<TComponent*> freeNotifies_;   // linked both ways, not owned
};

}  // namespace vrel
