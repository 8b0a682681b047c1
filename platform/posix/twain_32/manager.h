// The Data Source Manager's bookkeeping: the applications that opened it
// (state 3), the sources each has open (state 4 and beyond, which the
// sources themselves track), and the DG_CONTROL triplets a TWAIN 1.6
// manager answers itself. Every call with a destination goes to that
// source's DS_Entry unchanged.
//
// Refusals answer TWRC_FAILURE and leave a condition code for DAT_STATUS
// (no destination): TWCC_SEQERROR for a call out of order, TWCC_BADDEST for
// a destination that is not one of the application's open sources,
// TWCC_NODS when no source fits, TWCC_BADVALUE for a missing record,
// TWCC_BADPROTOCOL for a triplet the manager does not know.
#ifndef KORVANE_LINUX_DSM_MANAGER_H
#define KORVANE_LINUX_DSM_MANAGER_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "source_catalog.h"
#include "source_module.h"

namespace linuxdsm {

class Manager {
public:
    static Manager& Instance();

    TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data);

private:
    struct OpenSource {
        TW_IDENTITY identity;
        std::string path;
        std::unique_ptr<SourceModule> module;
    };

    struct Application {
        std::vector<CatalogEntry> sources;
        std::size_t cursor = 0;
        bool listing = false;  // MSG_GETFIRST came
        std::map<TW_UINT32, OpenSource> open;
        TW_UINT16 condition = TWCC_SUCCESS;
    };

    Manager() = default;

    TW_UINT16 OpenDsm(pTW_IDENTITY origin, TW_MEMREF data);
    TW_UINT16 CloseDsm(pTW_IDENTITY origin, Application& app);
    TW_UINT16 Identity(pTW_IDENTITY origin, Application& app, TW_UINT16 msg, TW_IDENTITY* identity);
    TW_UINT16 OpenDs(pTW_IDENTITY origin, Application& app, TW_IDENTITY& identity);
    TW_UINT16 CloseDs(pTW_IDENTITY origin, Application& app, TW_IDENTITY& identity);
    TW_UINT32 NextId();
    Application* Find(const TW_IDENTITY* origin);

    std::recursive_mutex mutex_;
    std::map<TW_UINT32, Application> apps_;
    TW_UINT32 lastId_ = 0;
    // The condition of the last call from an application without a connection.
    TW_UINT16 condition_ = TWCC_SUCCESS;
};

}  // namespace linuxdsm

#endif  // KORVANE_LINUX_DSM_MANAGER_H
