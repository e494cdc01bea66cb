// The connection manager's discovery and proxy flows decide with the client core's rules: the
// LAN discovery table (client/discovery.h) and the proxy exchange (client/proxy_exchange.h).
#pragma once

#include "client/discovery.h"
#include "client/proxy_exchange.h"

namespace orv::shell {

using client::DiscoveredDevice;
using client::DiscoveryTable;
using client::dotted_address;
using client::kFirstUsbPort;
using client::kLastUsbPort;
using client::kMaxDiscovered;

using client::kMaxProxySecret;
using client::kProxyAttachAccepted;
using client::kProxyListRequest;
using client::proxy_attach_request;
using client::proxy_record_count;
using client::proxy_rows;
using client::proxy_secret_opening;
using client::ProxyRow;

} // namespace orv::shell
