/*
 * Switches the status icon to connected on each new viewer, and to idle once none remain.
 */
#include "app/notify_icon_sink.h"

#include "app/settings_template.h"

namespace lanternix::app {

void NotifyIconSink::OnConnectionAdded() { setIcon_(kIconConnected); }

void NotifyIconSink::OnAllConnectionsGone() { setIcon_(kIconIdle); }

}  // namespace lanternix::app
