var enet = this
var host = vantrel.c_types.enet_host
var peer = vantrel.c_types.enet_peer

enet.initialize[vantrel.DOC] = `Initialise the networking library. Call it once before making hosts.
:return: undefined. Throws an InternalError when the library cannot start.`

enet.deinitialize[vantrel.DOC] = `Shut the networking library down.
:return: undefined.`

enet.create_host[vantrel.DOC] = `Make a host that holds up to 1000 connections.
:param options: Optional record. address: "any" for every interface, "broadcast", or a numeric IPv4 address; without it the host is unbound and only makes outgoing connections. port: the port to bind (0 lets the system choose). channels: the channel limit (0 for the most). incoming_bandwidth, outgoing_bandwidth: bytes per second (0 for unlimited). duplicate_peers: how many connections one remote address may hold. max_packet_size: the most bytes one packet may have, sent or received. max_waiting_data: the most bytes a peer may keep waiting for delivery. Missing or 0 keeps the library's own limits (none per address, 32 MiB, 32 MiB).
:return: An ENetHost.`

host.service[vantrel.DOC] = `Move traffic and hand every pending network event to a callback.
:param callback: Function called with each event record {peer, type, channelID, data}: type is "connect", "disconnect" or "receive"; a received packet carries channelID and, when not empty, data as an ArrayBuffer. An exception thrown by the callback is reported and the next events still arrive.
:param timeout: Seconds to wait for a further event once the pending ones are handled (missing or 0: do not wait).
:return: undefined.`

host.connect[vantrel.DOC] = `Start a connection to another host.
:param hostname: Host name or numeric address.
:param port: Port of the other host.
:return: The ENetPeer of the new connection; the "connect" event of that connection carries the same object.`

host.flush[vantrel.DOC] = `Send every queued packet of this host now.
:return: undefined.`

host.broadcast[vantrel.DOC] = `Queue one reliable packet on channel 0 to every connected peer.
:param data: A string (sent as its UTF-8 bytes) or an ArrayBuffer.
:return: undefined.`

peer.send[vantrel.DOC] = `Queue one reliable packet on channel 0 to this peer.
:param data: A string (sent as its UTF-8 bytes) or an ArrayBuffer.
:return: undefined. Throws an InternalError when the peer is no longer connected.`

peer.disconnect[vantrel.DOC] = `Close the connection gracefully; a "disconnect" event follows.
:return: undefined.`

peer.disconnect_now[vantrel.DOC] = `Close the connection at once, telling the other side without waiting for it.
:return: undefined.`

peer.disconnect_later[vantrel.DOC] = `Close the connection once every queued packet has been sent.
:return: undefined.`

peer.reset[vantrel.DOC] = `Drop the connection at once without telling the other side.
:return: undefined.`

peer.ping[vantrel.DOC] = `Send a ping to the peer.
:return: undefined.`

peer.throttle_configure[vantrel.DOC] = `Set how the connection throttles unreliable traffic.
:param interval: Milliseconds over which the round-trip time is measured.
:param acceleration: Rate at which the throttle rises while the connection does well.
:param deceleration: Rate at which the throttle falls while it does badly.
:return: undefined.`

peer.timeout[vantrel.DOC] = `Set when an unresponsive connection is dropped.
:param timeout_limit: Factor of the round-trip time after which unacknowledged packets time out.
:param timeout_min: Minimum milliseconds before the connection is dropped.
:param timeout_max: Maximum milliseconds before the connection is dropped.
:return: undefined.`

return enet
