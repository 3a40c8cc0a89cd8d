#pragma once

// The shell's services. The application registers the ones it wants with `Builder::service`; the
// shell adds its core services (application information, events, windows) itself.

#include <memory>

#include "shell/app.h"

namespace shell {

// Core services.
std::unique_ptr<Service> app_info_service();  // "app": name, identifier, version, whether
                                              // web storage reaches the disk, ...
std::unique_ptr<Service> event_service();     // "event": listen, unlisten, emit, emitTo
std::unique_ptr<Service> window_service();    // "window": read-only queries, toggle maximise,
                                              // destroy; follows the desktop's colour scheme

// Services an application registers.
std::unique_ptr<Service> opener_service();        // "shell": open http, https, mailto addresses
std::unique_ptr<Service> fs_service();            // "fs": files within the manifest's scope
std::unique_ptr<Service> dialog_service();        // "dialog": message, ask, confirm, open
std::unique_ptr<Service> updater_service();       // "updater": check, download, install
std::unique_ptr<Service> process_service();       // "process": exit, restart
std::unique_ptr<Service> notification_service();  // "notification": desktop notifications
std::unique_ptr<Service> deep_link_service();     // "deep-link": the links that started us

}  // namespace shell
