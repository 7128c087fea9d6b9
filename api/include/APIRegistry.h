#pragma once
// The one way a kind of object lives under handles. A kind derives from
// APIRegistered<Kind, Series>: it gets its handle, the lookup by handle, and the
// filing in and taking out of its map of the process-wide registry. The maps
// themselves are private to the manager (APIManager.h lists one per kind).
//
// An object becomes visible in one step, Publish, and only once it is whole and
// held by its creator: nothing another thread does to a visible object (a release
// of its owner, a lookup and release of its handle) can then delete it before its
// creator is done with it.
//
//   class APIWidget : public APIRegistered<APIWidget, rk::platform::HandleSeries::Key> { ... };
//   TCPtr<APIWidget> widget(new APIWidget);   // built whole, held
//   widget->SetHandle(NextHandle());          // made
//   APIWidget::Publish(widget);               // filed, and listed by its owner
//   APIWidget::FindByHandle(h);               // found, counted
//   widget->UnregisterSelf();                 // gone; the handle never comes back
#include <utility>
#include <vector>

#include "APIBase.h"
#include "APIManager.h"
#include "platform/HandleKeys.h"

template <class Kind, rk::platform::HandleSeries Series>
class APIRegistered : public APIBase {
public:
    using Registered = APIRegistered;

    // One more counted reference to the object of this kind under the handle;
    // empty when there is none (or no manager).
    static TCPtr<Kind> FindByHandle(APIHandle prmHandle) {
        APIHandleMap<Kind>* mapP = Map();
        return mapP != nullptr ? mapP->Find(prmHandle) : TCPtr<Kind>();
    }

    APIHandle GetHandle() const { return handle; }

    // The next handle of this kind's series (platform/HandleKeys.h): never one that
    // names a registered object; 0 when every handle of the series does.
    static APIHandle NextHandle() { return rk::platform::NextHandle(Series, &APIManager::IsHandleLive); }

    // Takes the handle out of the map while it still names the object; the
    // caller's copy is the map's former reference (empty when nothing was taken).
    static TCPtr<Kind> Unregister(APIHandle prmHandle, const Kind* prmObjectP) {
        APIHandleMap<Kind>* mapP = Map();
        return mapP != nullptr ? mapP->RemoveIfSame(prmHandle, prmObjectP) : TCPtr<Kind>();
    }

    // The registered objects of this kind in handle order, for walks that may
    // call back into the registry.
    static std::vector<std::pair<APIHandle, TCPtr<Kind>>> Snapshot() {
        APIHandleMap<Kind>* mapP = Map();
        return mapP != nullptr ? mapP->Snapshot() : std::vector<std::pair<APIHandle, TCPtr<Kind>>>();
    }

    // Makes a whole object visible: files it under the handle its maker gave it, then
    // hands it to its owner (the kind's JoinOwner: its transaction's, session's or
    // server's list). The caller holds the object throughout. False, with nothing
    // filed, when the object has no handle, the handle is taken, or its owner was
    // released meanwhile; the caller then drops the object, which ends its server part.
    static bool Publish(const TCPtr<Kind>& prmObject) {
        Kind* objectP = prmObject.Get();
        if (objectP == nullptr || !objectP->InsertSelf()) return false;
        if (objectP->JoinOwner()) return true;
        objectP->UnregisterSelf();
        return false;
    }

    // True while an object of this kind is filed under the handle.
    static bool IsRegistered(APIHandle prmHandle) {
        APIHandleMap<Kind>* mapP = Map();
        return mapP != nullptr && mapP->Contains(prmHandle);
    }

protected:
    APIRegistered() = default;
    explicit APIRegistered(APIHandle prmHandle) : handle(prmHandle) {}

    void SetHandle(APIHandle prmHandle) { handle = prmHandle; }

    // Takes this object's handle out of the map while it still names this object.
    // The map's reference is dropped on return, outside the map's lock.
    void UnregisterSelf() { Unregister(handle, Self()); }

    // What Publish does after filing: a kind with an owner hides this with its own,
    // which joins the owner's list and answers false when the owner is gone.
    bool JoinOwner() { return true; }

    APIHandle handle = 0;

private:
    // Files this object under its handle. False when there is no manager, the
    // handle is 0 or the handle is already taken.
    bool InsertSelf() {
        APIHandleMap<Kind>* mapP = Map();
        return mapP != nullptr && mapP->Insert(handle, TCPtr<Kind>(Self()));
    }

    // The kind's map in the process-wide manager; null when there is no manager.
    static APIHandleMap<Kind>* Map() {
        APIManager* managerP = GetAPIManager();
        return managerP != nullptr ? &managerP->template MapOf<Kind>() : nullptr;
    }
    Kind* Self() { return static_cast<Kind*>(this); }
};
