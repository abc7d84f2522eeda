// Whether the running application may use the network at all. On Linux a sandboxed
// application is one running under Flatpak; it may use the network when its permissions
// share the network.
#pragma once

#include <QString>

namespace hestlow::MoreAppsNetwork {

// Worked out once per process by computeAllowed() and kept; safe from any thread.
bool allowed();
// Reads "<root>/.flatpak-info": sandboxed when it exists, a network client when its
// [Context] group's "shared" list holds "network".
bool computeAllowed(const QString& root = QStringLiteral("/"));
constexpr bool isAllowed(bool sandboxed, bool networkClient) { return !sandboxed || networkClient; }

}  // namespace hestlow::MoreAppsNetwork
