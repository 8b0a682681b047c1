// The process-wide registration of the event window class, as the module
// sees it when it is unloaded.
#ifndef KORVANE_SRC_MANAGER_EVENT_WINDOW_CLASS_H
#define KORVANE_SRC_MANAGER_EVENT_WINDOW_CLASS_H

namespace korvane {

// Unregisters the class if this module registered it. Only for the
// module's unloading: the class's window procedure is about to go.
void UnregisterEventWindowClass();

}  // namespace korvane

#endif  // KORVANE_SRC_MANAGER_EVENT_WINDOW_CLASS_H
