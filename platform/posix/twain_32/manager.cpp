/*
 * Routes each manager call by its origin and destination. The Id in the origin record finds the
 * calling application; without a match only opening the connection and reading the status get
 * through. A call with a destination goes on to the entry point of that application's open source,
 * and one without is answered here. Opening the connection takes a snapshot of the installed
 * sources, and listing, choosing and opening work on it until the connection closes. One recursive
 * mutex guards the bookkeeping and is released before a call is forwarded.
 */
#include "manager.h"

#include <windows.h>

#include <cstring>

#include "source_choice.h"

namespace linuxdsm {
namespace {

// The caller picks the slot: the manager's own condition_ while no application is known, otherwise
// that application's condition, which is where DAT_STATUS will look.
TW_UINT16 Refuse(TW_UINT16& condition, TW_UINT16 cc) {
    condition = cc;
    return TWRC_FAILURE;
}

// The condition a source gives for its own refusal, for our DAT_STATUS.
TW_UINT16 SourceCondition(SourceEntry entry, pTW_IDENTITY origin) {
    // This calls into the module, so it must still be loaded: OpenDs and CloseDs ask before they
    // let go of it. A source that fails this question too leaves TWCC_BUMMER.
    TW_STATUS status{};
    if (entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) {
        return TWCC_BUMMER;
    }
    return status.ConditionCode;
}

}  // namespace

Manager& Manager::Instance() {
    static Manager manager;
    return manager;
}

Manager::Application* Manager::Find(const TW_IDENTITY* origin) {
    // Only the Id counts, not the names in the record. Id 0 finds nothing, because NextId never
    // hands it out.
    const auto it = apps_.find(origin->Id);
    return it == apps_.end() ? nullptr : &it->second;
}

TW_UINT32 Manager::NextId() {
    // Ids of applications and sources share one sequence, so each is unique.
    do {
        // When the counter wraps round to 0 the loop steps on to 1, and further past Ids that
        // connected applications still hold.
        ++lastId_;
    } while (lastId_ == 0 || apps_.count(lastId_) != 0);
    return lastId_;
}

TW_UINT16 Manager::Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                         TW_UINT16 msg, TW_MEMREF data) {
    // Recursive, because modules are called with the lock held while they are listed, opened or
    // closed, and one that calls back on the same thread would otherwise deadlock.
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (origin == nullptr) {
        return Refuse(condition_, TWCC_BADVALUE);
    }
    Application* app = Find(origin);
    if (app == nullptr) {
        if (dest == nullptr && dg == DG_CONTROL && dat == DAT_PARENT && msg == MSG_OPENDSM) {
            return OpenDsm(origin, data);
        }
        // Lets an application whose opening failed, or which has just closed, read the reason.
        // Reading leaves condition_ as it is.
        if (dest == nullptr && dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET && data != nullptr) {
            static_cast<TW_STATUS*>(data)->ConditionCode = condition_;
            return TWRC_SUCCESS;
        }
        return Refuse(condition_, TWCC_SEQERROR);
    }

    if (dest != nullptr) {
        // Opening and closing sources and the connection are the manager's
        // own business, whatever destination they name.
        if (dg == DG_CONTROL && (dat == DAT_PARENT || (dat == DAT_IDENTITY && msg != MSG_GET))) {
            return Refuse(app->condition, TWCC_BADPROTOCOL);
        }
        // The search covers this application's sources only, so the Id of a source opened by
        // another application gives TWCC_BADDEST.
        const auto it = app->open.find(dest->Id);
        if (it == app->open.end()) {
            return Refuse(app->condition, TWCC_BADDEST);
        }
        // The pointer is copied out under the lock; past the unlock another thread may change the
        // maps, so neither it nor app may be used there.
        const SourceEntry entry = it->second.module->entry();
        // The source may take its time (or call us back); the call is the
        // application's own and needs none of our bookkeeping.
        lock.unlock();
        return entry(origin, dg, dat, msg, data);
    }

    if (dg != DG_CONTROL) {
        return Refuse(app->condition, TWCC_BADPROTOCOL);
    }
    switch (dat) {
        case DAT_PARENT:
            if (msg == MSG_OPENDSM) {
                return Refuse(app->condition, TWCC_SEQERROR);
            }
            if (msg == MSG_CLOSEDSM) {
                return CloseDsm(origin, *app);
            }
            break;
        case DAT_IDENTITY:
            return Identity(origin, *app, msg, static_cast<TW_IDENTITY*>(data));
        case DAT_STATUS:
            if (msg == MSG_GET) {
                if (data == nullptr) {
                    return Refuse(app->condition, TWCC_BADVALUE);
                }
                static_cast<TW_STATUS*>(data)->ConditionCode = app->condition;
                static_cast<TW_STATUS*>(data)->Reserved = 0;
                return TWRC_SUCCESS;
            }
            break;
        default:
            break;
    }
    return Refuse(app->condition, TWCC_BADPROTOCOL);
}

TW_UINT16 Manager::OpenDsm(pTW_IDENTITY origin, TW_MEMREF data) {
    // The data is the address of the parent window handle.
    const HWND* parent = static_cast<const HWND*>(data);
    if (parent == nullptr || *parent == nullptr || !IsWindow(*parent)) {
        return Refuse(condition_, TWCC_BADVALUE);
    }
    const TW_UINT32 id = NextId();
    // The Id goes into the record before FindSources runs, since this same record is the origin
    // the modules see when they are asked.
    origin->Id = id;
    Application& app = apps_[id];
    app.sources = FindSources(*origin);
    condition_ = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 Manager::CloseDsm(pTW_IDENTITY origin, Application& app) {
    if (!app.open.empty()) {
        return Refuse(app.condition, TWCC_SEQERROR);
    }
    // This destroys app, so the result goes to condition_. The origin keeps its old Id, but later
    // calls with it count as coming from an unconnected application.
    apps_.erase(origin->Id);
    condition_ = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 Manager::Identity(pTW_IDENTITY origin, Application& app, TW_UINT16 msg, TW_IDENTITY* identity) {
    if (identity == nullptr) {
        return Refuse(app.condition, TWCC_BADVALUE);
    }
    std::size_t index = 0;
    switch (msg) {
        case MSG_GETFIRST:
            app.listing = true;
            app.cursor = 0;
            [[fallthrough]];
        case MSG_GETNEXT:
            if (!app.listing) {
                return Refuse(app.condition, TWCC_SEQERROR);
            }
            app.condition = TWCC_SUCCESS;
            // The cursor stays at the end, so with four sources it rests at 4 and each further
            // MSG_GETNEXT gives TWRC_ENDOFLIST again, leaving the record untouched.
            if (app.cursor >= app.sources.size()) {
                return TWRC_ENDOFLIST;
            }
            *identity = app.sources[app.cursor++].identity;
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT:
        case MSG_USERSELECT:
            if (!ChooseSource(app.sources, index)) {
                if (msg == MSG_GETDEFAULT) {
                    return Refuse(app.condition, TWCC_NODS);
                }
                // Nothing to choose from: as a user who closes the dialog.
                app.condition = TWCC_SUCCESS;
                return TWRC_CANCEL;
            }
            *identity = app.sources[index].identity;
            app.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        case MSG_OPENDS:
            return OpenDs(origin, app, *identity);
        case MSG_CLOSEDS:
            return CloseDs(origin, app, *identity);
        default:
            return Refuse(app.condition, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 Manager::OpenDs(pTW_IDENTITY origin, Application& app, TW_IDENTITY& identity) {
    // An empty product name asks for the default source.
    std::size_t index = 0;
    bool found = false;
    if (identity.ProductName[0] == '\0') {
        found = ChooseSource(app.sources, index);
    } else {
        // Listed names are distinct, so at most one entry matches. The bound keeps the comparison
        // inside the field even if the application's name fills it.
        for (std::size_t i = 0; i < app.sources.size() && !found; ++i) {
            if (std::strncmp(app.sources[i].identity.ProductName, identity.ProductName,
                             sizeof identity.ProductName) == 0) {
                index = i;
                found = true;
            }
        }
    }
    if (!found) {
        return Refuse(app.condition, TWCC_NODS);
    }
    const CatalogEntry& chosen = app.sources[index];
    // Checked before loading, because dlopen of a path already loaded gives the same module with
    // the same state, not a second copy.
    for (const auto& open : app.open) {
        if (open.second.path == chosen.path) {
            // One connection per source and application; and as a source's
            // entry point has no destination, one source per module.
            const bool same = std::strncmp(open.second.identity.ProductName, chosen.identity.ProductName,
                                           sizeof chosen.identity.ProductName) == 0;
            return Refuse(app.condition, same ? TWCC_SEQERROR : TWCC_MAXCONNECTIONS);
        }
    }
    auto module = std::make_unique<SourceModule>(chosen.path);
    if (!module->valid()) {
        return Refuse(app.condition, TWCC_BUMMER);
    }
    const TW_UINT32 id = NextId();
    identity = chosen.identity;
    identity.Id = id;
    // The module knows its sources by the names it gave; the application
    // by the names listed.
    SetProductName(identity, chosen.ownName);
    const TW_UINT16 rc = module->entry()(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
    if (rc != TWRC_SUCCESS) {
        // The condition is fetched first, as returning destroys the SourceModule and unloads the
        // source. The record then goes back to the listed identity, with Id 0.
        app.condition = SourceCondition(module->entry(), origin);
        identity = chosen.identity;
        return rc;
    }
    // The source may have written an Id and a name of its own into the record; later calls must
    // carry the ones the manager knows. The other fields stay as the source left them.
    identity.Id = id;
    std::memcpy(identity.ProductName, chosen.identity.ProductName, sizeof identity.ProductName);
    // The map entry now owns the module, which stays loaded until CloseDs erases it.
    app.open[id] = OpenSource{identity, chosen.path, std::move(module)};
    app.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 Manager::CloseDs(pTW_IDENTITY origin, Application& app, TW_IDENTITY& identity) {
    const auto it = app.open.find(identity.Id);
    if (it == app.open.end()) {
        return Refuse(app.condition, TWCC_BADDEST);
    }
    const SourceEntry entry = it->second.module->entry();
    const TW_UINT16 rc = entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
    if (rc != TWRC_SUCCESS) {
        app.condition = SourceCondition(entry, origin);
        return rc;
    }
    // Erasing unloads the module and leaves entry dangling, so this follows the last call to the
    // source. After a refusal the source stays listed as open.
    app.open.erase(it);
    app.condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

}  // namespace linuxdsm
