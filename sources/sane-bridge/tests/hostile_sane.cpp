// A SANE of our own in place of libsane, for the bridge built against it:
// one device whose answers are broken in the way HOSTILE_SANE names, so
// that the bridge's checks of what a backend says can be seen to hold.
// Two scenarios are devices SANE's test backend cannot be: "feeder", a
// document feeder with a paper sensor (`page-loaded`, as
// HOSTILE_SANE_PAGE_LOADED says, 1 unless it is 0) that answers
// SANE_STATUS_NO_DOCS to a start when the sensor says empty; and
// "many-devices", which lists kManyDevices devices; and "cancel-hangs", a
// read that fails and a sane_cancel that never returns.
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Scenario() {
    const char* name = std::getenv("HOSTILE_SANE");
    return name != nullptr ? name : "";
}

const SANE_Device kDevice = {"hostile:0", "Hostile", "Backend", "fake"};
const SANE_Device* const kDevices[] = {&kDevice, nullptr};
int dummyHandle = 0;
long bytesRead = 0;

constexpr int kManyDevices = 70;

struct Crowd {
    std::vector<std::string> names;
    std::vector<SANE_Device> devices;
    std::vector<const SANE_Device*> list;
    Crowd() {
        for (int i = 0; i < kManyDevices; ++i) {
            names.push_back("hostile:" + std::to_string(i));
        }
        for (const std::string& name : names) {
            devices.push_back(SANE_Device{name.c_str(), "Hostile", "Backend", "fake"});
        }
        for (const SANE_Device& device : devices) {
            list.push_back(&device);
        }
        list.push_back(nullptr);
    }
};

const SANE_Option_Descriptor kCount = {SANE_NAME_NUM_OPTIONS, "", "", SANE_TYPE_INT, SANE_UNIT_NONE,
                                       sizeof(SANE_Word), SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_NONE, {nullptr}};

// The feeder's options: 1 the source, 2 the paper sensor.
const SANE_String_Const kSources[] = {"Flatbed", "ADF", nullptr};
constexpr SANE_Int kSourceSize = 16;
const SANE_Option_Descriptor kSource = {SANE_NAME_SCAN_SOURCE, "", "", SANE_TYPE_STRING, SANE_UNIT_NONE,
                                        kSourceSize, SANE_CAP_SOFT_DETECT | SANE_CAP_SOFT_SELECT,
                                        SANE_CONSTRAINT_STRING_LIST, {kSources}};
const SANE_Option_Descriptor kPageLoaded = {SANE_NAME_PAGE_LOADED, "", "", SANE_TYPE_BOOL, SANE_UNIT_NONE,
                                            sizeof(SANE_Word), SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT,
                                            SANE_CONSTRAINT_NONE, {nullptr}};
std::string source = "Flatbed";

bool PageLoaded() {
    const char* loaded = std::getenv("HOSTILE_SANE_PAGE_LOADED");
    return loaded == nullptr || std::string(loaded) != "0";
}

}  // namespace

extern "C" {

SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version != nullptr) {
        *version = SANE_VERSION_CODE(1, 0, 0);
    }
    return SANE_STATUS_GOOD;
}

void sane_exit(void) {
    if (Scenario() == "exit-hangs") {
        for (;;) {
            pause();  // as a backend waiting for its reader that never ends
        }
    }
}

SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool) {
    static Crowd crowd;
    *list = Scenario() == "many-devices" ? crowd.list.data() : const_cast<const SANE_Device**>(kDevices);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_open(SANE_String_Const name, SANE_Handle* handle) {
    if (std::strncmp(name, "hostile:", 8) != 0) {
        return SANE_STATUS_INVAL;
    }
    *handle = &dummyHandle;
    return SANE_STATUS_GOOD;
}

void sane_close(SANE_Handle) {}

const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle, SANE_Int option) {
    const bool feeder = Scenario() == "feeder";
    return option == 0 ? &kCount : feeder && option == 1 ? &kSource : feeder && option == 2 ? &kPageLoaded : nullptr;
}

SANE_Status sane_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void* value, SANE_Int*) {
    const bool feeder = Scenario() == "feeder";
    if (option == 1 && feeder && action == SANE_ACTION_SET_VALUE) {
        const std::string wanted = static_cast<const char*>(value);
        if (wanted != kSources[0] && wanted != kSources[1]) {
            return SANE_STATUS_INVAL;
        }
        source = wanted;
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_GET_VALUE) {
        return SANE_STATUS_INVAL;
    }
    switch (feeder ? option : option == 0 ? 0 : -1) {
        case 0:
            *static_cast<SANE_Int*>(value) = feeder ? 3 : 1;
            return SANE_STATUS_GOOD;
        case 1:
            std::memset(value, 0, kSourceSize);
            std::memcpy(value, source.c_str(), source.size());
            return SANE_STATUS_GOOD;
        case 2:
            *static_cast<SANE_Word*>(value) = PageLoaded() ? SANE_TRUE : SANE_FALSE;
            return SANE_STATUS_GOOD;
        default:
            return SANE_STATUS_INVAL;
    }
}

SANE_Status sane_get_parameters(SANE_Handle, SANE_Parameters* p) {
    const std::string s = Scenario();
    *p = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, 10, 10, 10, 8};
    if (s == "short-rows") {
        p->bytes_per_line = 5;  // ten 8-bit pixels need ten
    } else if (s == "three-pass") {
        p->format = SANE_FRAME_RED;
        p->last_frame = SANE_FALSE;
    } else if (s == "odd-depth") {
        p->depth = 12;
    } else if (s == "eof-mid-row" || s == "unknown-length") {
        p->lines = -1;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status sane_start(SANE_Handle) {
    bytesRead = 0;
    return source == "ADF" && !PageLoaded() ? SANE_STATUS_NO_DOCS : SANE_STATUS_GOOD;
}

SANE_Status sane_read(SANE_Handle, SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
    const std::string s = Scenario();
    *length = 0;
    if (s == "overlong-read") {
        *length = max_length + 10;  // more than there was room for
        return SANE_STATUS_GOOD;
    }
    if (s == "empty-reads") {
        return SANE_STATUS_GOOD;
    }
    if (s == "unknown-status") {
        return static_cast<SANE_Status>(42);
    }
    if (s == "cancel-hangs") {
        return SANE_STATUS_IO_ERROR;
    }
    // 250 bytes: 25 whole rows, or, for eof-mid-row, 15.
    const long total = s == "eof-mid-row" ? 15 : 250;
    if (bytesRead >= total) {
        return SANE_STATUS_EOF;
    }
    const long n = std::min<long>(max_length, std::min<long>(7, total - bytesRead));
    for (long i = 0; i < n; ++i) {
        data[i] = static_cast<SANE_Byte>((bytesRead + i) % 251);
    }
    bytesRead += n;
    *length = static_cast<SANE_Int>(n);
    return SANE_STATUS_GOOD;
}

void sane_cancel(SANE_Handle) {
    // As SANE's test backend now and then: joining a reader thread that was
    // cancelled inside malloc, which never ends.
    if (Scenario() == "cancel-hangs") {
        for (;;) {
            pause();
        }
    }
}

SANE_Status sane_set_io_mode(SANE_Handle, SANE_Bool) { return SANE_STATUS_UNSUPPORTED; }

SANE_Status sane_get_select_fd(SANE_Handle, SANE_Int*) { return SANE_STATUS_UNSUPPORTED; }

SANE_String_Const sane_strstatus(SANE_Status) { return "hostile"; }

}  // extern "C"
