/*
 * Maintains two relations between components: ownership, in which a child stores its position in
 * the owner's list, and mutual links that own nothing and serve destruction notices. Both sides of
 * a relation are changed together. The destructor settles them in order: linked components first,
 * then the children, then its own place in the owner.
 */
#include "platform/Component.h"

#include <algorithm>

#include "platform/Exception.h"

namespace vrel {

namespace {

void EraseValue(std::vector<TComponent*>& list, TComponent* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
    // The owner's Notification with opInsert runs from here, while only the TComponent part of
    // this object exists, so an override may keep the pointer but not use derived members.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Tell every linked component (taking them one at a time, since a
    // notification may change the lists) that this one is going.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        EraseValue(other->freeNotifies_, this);
        other->Notification(this, opRemove);
    }
    // Destroy the owned components, last inserted first.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        components_.pop_back();
        // With the owner cleared first, the child's destructor skips its own removal from this
        // list, and this component gets no opRemove for it.
        child->owner_ = nullptr;
        delete child;
    }
    if (owner_) {
        TComponent* owner = owner_;
        owner->RemoveComponent(this);
        owner->Notification(this, opRemove);
    }
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return components_[static_cast<std::size_t>(index)];
}

void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->owner_ == this) return;
    if (component->owner_) component->owner_->RemoveComponent(component);
    component->componentIndex_ = ComponentCount();
    components_.push_back(component);
    component->owner_ = this;
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    if (!component || component->owner_ != this) return;
    // Erasing moves later siblings down one place, so their stored indexes are rewritten: removing
    // index 1 of four turns 2 and 3 into 1 and 2.
    components_.erase(components_.begin() + component->componentIndex_);
    for (std::size_t i = static_cast<std::size_t>(component->componentIndex_); i < components_.size(); ++i)
        components_[i]->componentIndex_ = static_cast<int>(i);
    component->owner_ = nullptr;
    component->componentIndex_ = -1;
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
        component->freeNotifies_.end())
        component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    EraseValue(freeNotifies_, component);
    EraseValue(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}


}  // namespace vrel
