// The enet module. A peer's user-data field points to the slot of its script
// object while the connection lasts; the slot is detached when ENet ends the
// connection (disconnect event, local reset) or its host goes, so a reused
// peer never surfaces under an old object and an old object never reaches a
// new connection.
#include "qjs_enet.h"
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include "script_engine/quickjs_additions.h"
#include <iterator>
#include "jsffi/classes.h"
#include "host/convert.h"
#include "host/args.h"
#include "host/funclist.h"
#include "profiler/profiler.h"
#include "host/exception.h"

// Both ids start at zero; register_enet_class passes their addresses to native_class_id before it
// registers a class. The wrap and unwrap functions below check objects against them, so
// js_enet_use has to run in a context before a host or peer object is made there.
JSClassID js_ENetHost_id = 0;
JSClassID js_ENetPeer_id = 0;

namespace {

// The two class names are also the profiler labels: a name given when an object is counted must be
// given again to prof_free.
const char HOST_CLASS[] = "ENetHost";
const char PEER_CLASS[] = "ENetPeer";
// ENet allocates its whole peer array when a host is created, so each host pays for this many
// peers up front. Incoming and outgoing connections share them.
const size_t PEER_LIMIT = 1000;
const size_t CONNECT_CHANNELS = 2;
// Both send and broadcast use this one channel. It must stay below a peer's channel count, or
// enet_peer_send refuses the packet.
const enet_uint8 CHANNEL = 0;

// The native half of a peer's script object, made in peer_object and deleted only by the object's
// finalizer. While attached, peer->data points here and the peer field points back; detach cuts
// both links together. It is never attached again: a later connection on the same ENetPeer gets a
// new slot and a new object.
struct peer_slot {
  ENetPeer *peer;  // null once detached
  // The connection the object stands for: ENet gives every new connection
  // of a peer a new id, so a slot left on a reused peer is recognised.
  enet_uint32 connect_id;
  // The object itself, counted and reported by the mark function, so it does
  // not keep itself alive; undefined once detached.
  JSValue self;
  // The peer's figures when it was detached, read by the accessors after.
  ENetPeer last;
};

// --- peer objects ---

// The peer forgets the object and the object the peer. Releasing the
// object's self reference may finalize it, which frees the slot.
void detach(JSRuntime *rt, peer_slot *slot) {
  ENetPeer *peer = slot->peer;
  // An already detached slot is left alone, so the figures saved the first time are not
  // overwritten.
  if (!peer) return;
  // The whole struct is copied while the peer's memory is still valid. Only its plain figures may
  // be read later, since the pointers and lists inside still belong to ENet. The state is then
  // forced, because a peer whose host is being freed can still be connected at this point.
  slot->last = *peer;
  slot->last.state = ENET_PEER_STATE_DISCONNECTED;
  peer->data = nullptr;
  slot->peer = nullptr;
  // The reference is moved out of the slot before it is released, because the release can run the
  // finalizer, which deletes the slot. The finalizer then finds self undefined and does not
  // release it twice. After this call a caller may use the slot only if it holds its own reference
  // to the object.
  JSValue self = slot->self;
  slot->self = JS_UNDEFINED;
  JS_FreeValueRT(rt, self);
}

// After a call that may have reset the peer.
void detach_if_reset(JSRuntime *rt, peer_slot *slot) {
  // ENet raises no disconnect event for a reset made on this side, so the state is the only sign
  // that the connection has gone.
  if (slot->peer && slot->peer->state == ENET_PEER_STATE_DISCONNECTED) detach(rt, slot);
}

// The peer's script object, made on first sight of the connection. A
// disconnect event comes after ENet reset the peer, which clears its
// connection id, so it takes the slot as it finds it.
JSValue peer_object(JSContext *ctx, ENetPeer *peer, bool disconnected) {
  auto *slot = static_cast<peer_slot *>(peer->data);
  // Suppose a slot was made for connection id 7 and the peer now carries id 9: the old object is
  // detached and a new one is made below. The slot may be gone after detach, hence the null.
  if (slot && !disconnected && slot->connect_id != peer->connectID) {
    detach(JS_GetRuntime(ctx), slot);
    slot = nullptr;
  }
  // As long as the object lives, each event of one connection yields the same object, so scripts
  // can compare it or keep properties on it.
  if (slot) return JS_DupValue(ctx, slot->self);
  JSValue obj = JS_NewObjectClass(ctx, static_cast<int>(js_ENetPeer_id));
  if (JS_IsException(obj)) return obj;
  // The new object now has two references, one returned to the caller and one held by the slot. If
  // a disconnect event is the first sight of the peer, the id stored is the cleared one, which
  // does no harm because event_record detaches the slot straight away.
  slot = new peer_slot{peer, peer->connectID, JS_DupValue(ctx, obj), {}};
  JS_SetOpaque(obj, slot);
  peer->data = slot;
  prof_alloc(slot, 1, PEER_CLASS);
  return obj;
}

// Losing the object does not close the connection. ENet keeps the peer, and clearing its data
// field makes the next event build a fresh object.
void js_enet_peer_finalizer(JSRuntime *rt, JSValue v) {
  auto *slot = static_cast<peer_slot *>(JS_GetOpaque(v, js_ENetPeer_id));
  if (!slot) return;
  prof_free(slot, PEER_CLASS);
  // Attached means the host still lives, so the peer may be touched.
  if (slot->peer) slot->peer->data = nullptr;
  // The value is copied out because the slot is deleted first. After a detach it is undefined and
  // the release does nothing; when the cycle collector frees an attached object, it is the
  // object's reference to itself.
  JSValue self = slot->self;
  delete slot;
  JS_FreeValueRT(rt, self);
}

// Reporting the self reference lets the cycle collector see that nothing else holds the object.
// Without it, an attached object that scripts have dropped would stay until its connection ended.
void js_enet_peer_mark(JSRuntime *rt, JSValueConst v, JS_MarkFunc *mark) {
  auto *slot = static_cast<peer_slot *>(JS_GetOpaque(v, js_ENetPeer_id));
  if (slot) JS_MarkValue(rt, slot->self, mark);
}

// The live peer, or the figures it had when it was detached.
const ENetPeer *peer_view(const peer_slot *slot) { return slot->peer ? slot->peer : &slot->last; }

// --- hosts ---

void js_enet_host_finalizer(JSRuntime *rt, JSValue v) {
  // There is no context during finalization, so js2ENetHost gets null and must not use it. Host
  // and peer objects may go in either order: a peer finalized first clears its data field, and a
  // host finalized first detaches the slots that remain.
  ENetHost *host = js2ENetHost(nullptr, v);
  if (host) prof_free(host, HOST_CLASS);
  ENetHost_free(rt, host);
}

// --- conversions ---

enet_uint16 port_of(double d) { return static_cast<enet_uint16>(double_to_i32(d)); }

JSValue address_text(JSContext *ctx, enet_uint32 host) {
  uint8_t b[4];
  memcpy(b, &host, sizeof b);
  if (b[0] == 127 && b[1] == 0 && b[2] == 0 && b[3] == 1) return JS_NewString(ctx, "localhost");
  char text[16];
  snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return JS_NewString(ctx, text);
}

// ENet writes 0 for an unlimited bandwidth, which a script sees as Infinity.
JSValue bandwidth(JSContext *ctx, enet_uint32 bytes_per_second) {
  return bytes_per_second ? JS_NewUint32(ctx, bytes_per_second) : JS_NewFloat64(ctx, INFINITY);
}

// ENet copies the bytes, so the caller may release its source at once. The packet belongs to the
// caller until a send or broadcast takes it.
ENetPacket *new_packet(JSContext *ctx, const void *bytes, size_t len) {
  ENetPacket *packet = enet_packet_create(bytes, len, ENET_PACKET_FLAG_RELIABLE);
  if (!packet) JS_ThrowInternalError(ctx, "Failed to create ENet packet");
  return packet;
}

// A reliable packet holding a copy of a string's UTF-8 bytes or of an
// ArrayBuffer's bytes; null with the exception pending.
ENetPacket *make_packet(JSContext *ctx, JSValueConst data, const char *wrong_type) {
  if (JS_IsString(data)) {
    // The length travels with the text, so zero bytes inside the string are sent too.
    size_t len = 0;
    const char *text = JS_ToCStringLen(ctx, &len, data);
    if (!text) return nullptr;
    ENetPacket *packet = new_packet(ctx, text, len);
    JS_FreeCString(ctx, text);
    return packet;
  }
  if (JS_IsArrayBuffer(data)) {
    size_t len = 0;
    uint8_t *bytes = JS_GetArrayBuffer(ctx, &len, data);
    // A null pointer alone is not a failure, since an empty buffer may have no storage; only a
    // pending exception is. Empty data makes a packet of no bytes.
    if (!bytes && JS_HasException(ctx)) return nullptr;
    return new_packet(ctx, bytes, len);
  }
  JS_ThrowTypeError(ctx, "%s", wrong_type);
  return nullptr;
}

// False comes back with no exception pending, so the caller can throw a TypeError that names its
// own arguments.
bool three_ints(JSContext *ctx, int argc, JSValueConst *argv, enet_uint32 out[3]) {
  if (argc < 3) return false;
  for (int i = 0; i < 3; i++) {
    double d = 0;
    if (JS_ToFloat64(ctx, &d, argv[i]) < 0) {
      // The conversion's own exception is taken and dropped here, to be replaced by the caller's.
      JS_FreeValue(ctx, JS_GetException(ctx));
      return false;
    }
    out[i] = double_to_u32(d);
  }
  return true;
}

// --- module functions ---

JSValue js_enet_initialize(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  if (enet_initialize() != 0) return JS_ThrowInternalError(ctx, "Error initializing ENet");
  return JS_UNDEFINED;
}

JSValue js_enet_deinitialize(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  enet_deinitialize();
  return JS_UNDEFINED;
}

// Says where the host could not listen, so a busy port is told apart from
// a wrong address.
JSValue throw_bind_failure(JSContext *ctx, const ENetAddress &address, int error) {
  // This text stands when the host was to listen on all addresses; otherwise the numeric address
  // replaces it, or a question mark if it cannot be formatted.
  char ip[64] = "any";
  if (address.host != ENET_HOST_ANY && enet_address_get_host_ip(&address, ip, sizeof ip) != 0)
    snprintf(ip, sizeof ip, "%s", "?");
  return JS_ThrowInternalError(ctx, "Failed to create ENet host on address %s, port %u: %s", ip,
                               static_cast<unsigned>(address.port), strerror(error));
}

JSValue js_enet_create_host(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // Without an options object the result is a client host: it has no address, so it can connect
  // out but no peer can connect to it. The zeros ask ENet for its maximum channel count and
  // unlimited bandwidth.
  if (argc < 1 || !JS_IsObject(argv[0])) {
    ENetHost *host = enet_host_create(nullptr, PEER_LIMIT, 0, 0, 0);
    if (!host) return JS_ThrowInternalError(ctx, "Failed to create ENet client host");
    return ENetHost2js(ctx, host);
  }
  JSValueConst opts = argv[0];
  ENetAddress address = {ENET_HOST_ANY, 0};
  // Only an address string makes the host listen. {address: "any", port: 5000} binds port 5000 on
  // all interfaces, while {port: 5000} alone gives a client host and the port is not used.
  bool bound = false;
  JSValue address_value = JS_GetPropertyStr(ctx, opts, "address");
  if (JS_IsException(address_value)) return address_value;
  if (JS_IsString(address_value)) {
    // The C string holds its own reference, so it stays valid after the property value is freed.
    // It is released on both paths below, after the error message has used it. Apart from the two
    // keywords only a numeric address is accepted; host names are looked up in connect.
    const char *text = JS_ToCString(ctx, address_value);
    JS_FreeValue(ctx, address_value);
    if (!text) return JS_EXCEPTION;
    int result = 0;
    if (strcmp(text, "any") == 0)
      address.host = ENET_HOST_ANY;
    else if (strcmp(text, "broadcast") == 0)
      address.host = ENET_HOST_BROADCAST;
    else
      result = enet_address_set_host_ip(&address, text);
    if (result != 0) {
      JSValue error = JS_ThrowInternalError(ctx, "Failed to set host IP from '%s'. Error: %d", text, result);
      JS_FreeCString(ctx, text);
      return error;
    }
    JS_FreeCString(ctx, text);
    bound = true;
  } else {
    JS_FreeValue(ctx, address_value);
  }
  address.port = port_of(js_getnum_str(ctx, opts, "port"));
  enet_uint32 channels = double_to_u32(js_getnum_str(ctx, opts, "channels"));
  enet_uint32 incoming = double_to_u32(js_getnum_str(ctx, opts, "incoming_bandwidth"));
  enet_uint32 outgoing = double_to_u32(js_getnum_str(ctx, opts, "outgoing_bandwidth"));
  enet_uint32 duplicates = double_to_u32(js_getnum_str(ctx, opts, "duplicate_peers"));
  enet_uint32 packet_size = double_to_u32(js_getnum_str(ctx, opts, "max_packet_size"));
  enet_uint32 waiting = double_to_u32(js_getnum_str(ctx, opts, "max_waiting_data"));
  ENetHost *host = enet_host_create(bound ? &address : nullptr, PEER_LIMIT, channels, incoming, outgoing);
  if (!host && bound) return throw_bind_failure(ctx, address, errno);
  if (!host) return JS_ThrowInternalError(ctx, "Failed to create ENet host");
  // What peers may cost the host; 0 keeps ENet's own limits.
  if (duplicates) host->duplicatePeers = duplicates;
  // enet_host_create has no parameters for these limits, so they are written into the host
  // afterwards, before any traffic is serviced.
  if (packet_size) host->maximumPacketSize = packet_size;
  if (waiting) host->maximumWaitingData = waiting;
  return ENetHost2js(ctx, host);
}

JSValue js_enet_resolve_hostname(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  const char *text = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!text) return JS_EXCEPTION;
  JS_FreeCString(ctx, text);
  return JS_UNDEFINED;
}

// Indexed by ENetEventType, so the order must follow ENet's values: none 0, connect 1, disconnect
// 2, receive 3.
const char *const EVENT_TYPES[] = {"none", "connect", "disconnect", "receive"};

// The record handed to the service callback. The event's packet is destroyed
// and a disconnected peer detached whatever happens to the record.
JSValue event_record(JSContext *ctx, const ENetEvent &event) {
  JSValue record = JS_NewObject(ctx);
  // A failed record makes peer an exception as well, so one test covers both failures. There is no
  // early return, because the packet and the detach below must still be dealt with.
  JSValue peer = JS_IsException(record) ? JS_EXCEPTION
                                         : peer_object(ctx, event.peer, event.type == ENET_EVENT_TYPE_DISCONNECT);
  if (!JS_IsException(peer)) {
    // The record takes over the peer reference. The later tests of peer look only at whether it is
    // an exception.
    JS_SetPropertyStr(ctx, record, "peer", peer);
    JS_SetPropertyStr(ctx, record, "type", JS_NewString(ctx, EVENT_TYPES[event.type]));
  }
  if (event.type == ENET_EVENT_TYPE_RECEIVE) {
    if (!JS_IsException(peer)) {
      JS_SetPropertyStr(ctx, record, "channelID", JS_NewUint32(ctx, event.channelID));
      // A packet of no bytes gives a receive record without a data property.
      if (event.packet->dataLength > 0)
        JS_SetPropertyStr(ctx, record, "data",
                          JS_NewArrayBufferCopy(ctx, event.packet->data, event.packet->dataLength));
    }
    // ENet leaves a received packet to the application. The script has its own copy of the bytes,
    // so this is done even if building the record failed.
    enet_packet_destroy(event.packet);
  }
  // The detach comes after the record has taken its reference, so the callback still gets the
  // object, now showing its saved figures.
  if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer->data)
    detach(JS_GetRuntime(ctx), static_cast<peer_slot *>(event.peer->data));
  if (JS_IsException(peer)) {
    JS_FreeValue(ctx, record);
    return JS_EXCEPTION;
  }
  return record;
}

JSValue js_enet_host_service(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  ENetHost *host = this_of<ENetHost>(ctx, self, js_ENetHost_id);
  if (!host) return JS_EXCEPTION;
  if (argc < 1 || !JS_IsFunction(ctx, argv[0]))
    return JS_ThrowTypeError(ctx, "Expected a callback function as first argument");
  // The extra reference keeps the function alive through the loop, whatever the callback itself
  // lets go of.
  JSValue callback = JS_DupValue(ctx, argv[0]);
  double seconds = argc > 1 ? js2number(ctx, argv[1]) : NAN;
  // Scripts give the wait in seconds: 0.25 becomes 250 ms.
  enet_uint32 wait_ms = double_to_u32(seconds * 1000);
  ENetEvent event;
  // The wait applies to each call, not to the whole loop. The method returns once a full wait
  // passes without an event or ENet reports an error, so steady traffic can hold it longer than
  // the time given.
  while (enet_host_service(host, &event, wait_ms) > 0) {
    JSValue record = event_record(ctx, event);
    if (JS_IsException(record)) {
      uncaught_exception(ctx, record);
      continue;
    }
    // A callback that throws is reported and the loop goes on to the next event.
    uncaught_exception(ctx, JS_Call(ctx, callback, JS_UNDEFINED, 1, &record));
    JS_FreeValue(ctx, record);
  }
  JS_FreeValue(ctx, callback);
  return JS_UNDEFINED;
}

JSValue js_enet_host_connect(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  ENetHost *host = this_of<ENetHost>(ctx, self, js_ENetHost_id);
  if (!host) return JS_EXCEPTION;
  if (argc < 2) return JS_ThrowTypeError(ctx, "Expected 2 arguments: hostname, port");
  const char *name = JS_ToCString(ctx, argv[0]);
  if (!name) return JS_EXCEPTION;
  ENetAddress address = {ENET_HOST_ANY, 0};
  // Names are resolved here as well as numeric addresses, and the lookup blocks the calling
  // thread.
  if (enet_address_set_host(&address, name) != 0) {
    JSValue error = JS_ThrowInternalError(ctx, "Could not resolve host '%s'", name);
    JS_FreeCString(ctx, name);
    return error;
  }
  JS_FreeCString(ctx, name);
  address.port = port_of(js2number(ctx, argv[1]));
  ENetPeer *peer = enet_host_connect(host, &address, CONNECT_CHANNELS, 0);
  if (!peer) return JS_ThrowInternalError(ctx, "No available peers for initiating an ENet connection");
  // The connection is only begun at this point; a connect event from service tells when it is up.
  // ENet has already given the peer its connection id, so that event finds this same object if it
  // is still alive.
  return ENetPeer2js(ctx, peer);
}

JSValue js_enet_host_flush(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  ENetHost *host = this_of<ENetHost>(ctx, self, js_ENetHost_id);
  if (!host) return JS_EXCEPTION;
  // Queued packets go out now, without waiting for the next service call and without handling
  // events.
  enet_host_flush(host);
  return JS_UNDEFINED;
}

JSValue js_enet_host_broadcast(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  ENetHost *host = this_of<ENetHost>(ctx, self, js_ENetHost_id);
  if (!host) return JS_EXCEPTION;
  if (argc < 1) return JS_ThrowTypeError(ctx, "Expected a string or ArrayBuffer to broadcast");
  ENetPacket *packet = make_packet(ctx, argv[0], "broadcast() only accepts a string or ArrayBuffer");
  if (!packet) return JS_EXCEPTION;
  // ENet destroys a packet that no peer took: it is not ours any more.
  enet_host_broadcast(host, CHANNEL, packet);
  return JS_UNDEFINED;
}

JSValue js_enet_host_get_port(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  ENetHost *host = this_of<ENetHost>(ctx, self, js_ENetHost_id);
  if (!host) return JS_EXCEPTION;
  return JS_NewUint32(ctx, host->address.port);
}

JSValue js_enet_host_get_address(JSContext *ctx, JSValueConst self, int, JSValueConst *) {
  ENetHost *host = this_of<ENetHost>(ctx, self, js_ENetHost_id);
  if (!host) return JS_EXCEPTION;
  return address_text(ctx, host->address.host);
}

// --- peer methods ---

JSValue js_enet_peer_send(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  peer_slot *slot = this_of<peer_slot>(ctx, self, js_ENetPeer_id);
  if (!slot) return JS_EXCEPTION;
  if (argc < 1) return JS_ThrowTypeError(ctx, "Expected a string or ArrayBuffer to send");
  ENetPacket *packet = make_packet(ctx, argv[0], "send() only accepts a string or ArrayBuffer");
  if (!packet) return JS_EXCEPTION;
  // A detached object gives null and so throws, unlike the quiet peer methods below. ENet also
  // refuses a peer that is not connected yet, so sending before the connect event throws too.
  ENetPeer *peer = js2ENetPeer(ctx, self);
  if (!peer || enet_peer_send(peer, CHANNEL, packet) < 0) {
    // After a successful send ENet owns the packet. After a failure it is ours to destroy only if
    // no queued command still refers to it.
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
    return JS_ThrowInternalError(ctx, "Unable to send packet");
  }
  return JS_UNDEFINED;
}

// The methods below do nothing on a detached object, as ENet does for a
// disconnected peer.
#define PEER_ACTION(NAME, CALL)                                                \
  JSValue NAME(JSContext *ctx, JSValueConst self, int, JSValueConst *) {       \
    peer_slot *slot = this_of<peer_slot>(ctx, self, js_ENetPeer_id);                                    \
    if (!slot) return JS_EXCEPTION;                                            \
    if (slot->peer) {                                                          \
      CALL(slot->peer);                                                        \
      detach_if_reset(JS_GetRuntime(ctx), slot);                               \
    }                                                                          \
    return JS_UNDEFINED;                                                       \
  }

// These wrappers give ENet's disconnect calls the single argument that PEER_ACTION passes. The 0
// is the number handed to the remote side with the disconnect.
void disconnect_peer(ENetPeer *p) { enet_peer_disconnect(p, 0); }
// This resets the peer at once and no event follows, so detach_if_reset detaches the object before
// the method returns.
void disconnect_peer_now(ENetPeer *p) { enet_peer_disconnect_now(p, 0); }
// The peer first sends what is queued, so the object normally stays attached until the disconnect
// event arrives.
void disconnect_peer_later(ENetPeer *p) { enet_peer_disconnect_later(p, 0); }

PEER_ACTION(js_enet_peer_disconnect, disconnect_peer)
PEER_ACTION(js_enet_peer_disconnect_now, disconnect_peer_now)
PEER_ACTION(js_enet_peer_disconnect_later, disconnect_peer_later)
PEER_ACTION(js_enet_peer_reset, enet_peer_reset)
PEER_ACTION(js_enet_peer_ping, enet_peer_ping)

JSValue js_enet_peer_throttle_configure(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  peer_slot *slot = this_of<peer_slot>(ctx, self, js_ENetPeer_id);
  if (!slot) return JS_EXCEPTION;
  enet_uint32 v[3];
  if (!three_ints(ctx, argc, argv, v))
    return JS_ThrowTypeError(ctx, "Expected 3 int arguments: interval, acceleration, deceleration");
  // The slot's peer is read only after the arguments are converted, because converting an object
  // can run script code that resets this very peer. Bad arguments throw even on a detached object.
  if (slot->peer) enet_peer_throttle_configure(slot->peer, v[0], v[1], v[2]);
  return JS_UNDEFINED;
}

JSValue js_enet_peer_timeout(JSContext *ctx, JSValueConst self, int argc, JSValueConst *argv) {
  peer_slot *slot = this_of<peer_slot>(ctx, self, js_ENetPeer_id);
  if (!slot) return JS_EXCEPTION;
  enet_uint32 v[3];
  if (!three_ints(ctx, argc, argv, v))
    return JS_ThrowTypeError(ctx, "Expected 3 integer arguments: timeout_limit, timeout_min, timeout_max");
  // A zero for any of the three makes ENet use its default for that value.
  if (slot->peer) enet_peer_timeout(slot->peer, v[0], v[1], v[2]);
  return JS_UNDEFINED;
}

// EXPR is evaluated with ctx and p in scope. Since p comes from peer_view, the getters keep
// working after the connection has ended, and state then reads 0, ENet's disconnected value.
#define PEER_GETTER(NAME, EXPR)                                          \
  JSValue NAME(JSContext *ctx, JSValueConst self, int, JSValueConst *) { \
    peer_slot *slot = this_of<peer_slot>(ctx, self, js_ENetPeer_id);                              \
    if (!slot) return JS_EXCEPTION;                                      \
    const ENetPeer *p = peer_view(slot);                                 \
    return EXPR;                                                         \
  }

// Values are passed on in ENet's own units: times in milliseconds, and packet loss as a fraction
// of 65536, so 32768 means half the packets.
PEER_GETTER(js_enet_peer_get_rtt, JS_NewUint32(ctx, p->roundTripTime))
PEER_GETTER(js_enet_peer_get_rtt_variance, JS_NewUint32(ctx, p->roundTripTimeVariance))
PEER_GETTER(js_enet_peer_get_incoming_bandwidth, bandwidth(ctx, p->incomingBandwidth))
PEER_GETTER(js_enet_peer_get_outgoing_bandwidth, bandwidth(ctx, p->outgoingBandwidth))
PEER_GETTER(js_enet_peer_get_last_send_time, JS_NewUint32(ctx, p->lastSendTime))
PEER_GETTER(js_enet_peer_get_last_receive_time, JS_NewUint32(ctx, p->lastReceiveTime))
PEER_GETTER(js_enet_peer_get_mtu, JS_NewUint32(ctx, p->mtu))
PEER_GETTER(js_enet_peer_get_outgoing_data_total, JS_NewUint32(ctx, p->outgoingDataTotal))
PEER_GETTER(js_enet_peer_get_incoming_data_total, JS_NewUint32(ctx, p->incomingDataTotal))
PEER_GETTER(js_enet_peer_get_packet_loss, JS_NewUint32(ctx, p->packetLoss))
PEER_GETTER(js_enet_peer_get_state, JS_NewUint32(ctx, p->state))
PEER_GETTER(js_enet_peer_get_reliable_data_in_transit, JS_NewUint32(ctx, p->reliableDataInTransit))
PEER_GETTER(js_enet_peer_get_port, JS_NewUint32(ctx, p->address.port))
PEER_GETTER(js_enet_peer_get_address, address_text(ctx, p->address.host))

// --- tables ---

const js_function_entry ENET_FUNCTIONS[] = {
    {"initialize", 0, js_enet_initialize},
    {"deinitialize", 0, js_enet_deinitialize},
    {"create_host", 1, js_enet_create_host},
    {"resolve_hostname", 1, js_enet_resolve_hostname},
};

// The null setters make port and address read-only.
const js_member_entry HOST_MEMBERS[] = {
    js_method("service", 2, js_enet_host_service),
    js_method("connect", 2, js_enet_host_connect),
    js_method("flush", 0, js_enet_host_flush),
    js_method("broadcast", 1, js_enet_host_broadcast),
    js_getset("port", js_enet_host_get_port, nullptr),
    js_getset("address", js_enet_host_get_address, nullptr),
};

const js_member_entry PEER_MEMBERS[] = {
    js_method("send", 1, js_enet_peer_send),
    js_method("disconnect", 0, js_enet_peer_disconnect),
    js_method("disconnect_now", 0, js_enet_peer_disconnect_now),
    js_method("disconnect_later", 0, js_enet_peer_disconnect_later),
    js_method("reset", 0, js_enet_peer_reset),
    js_method("ping", 0, js_enet_peer_ping),
    js_method("throttle_configure", 3, js_enet_peer_throttle_configure),
    js_method("timeout", 3, js_enet_peer_timeout),
    js_getset("rtt", js_enet_peer_get_rtt, nullptr),
    js_getset("rtt_variance", js_enet_peer_get_rtt_variance, nullptr),
    js_getset("incoming_bandwidth", js_enet_peer_get_incoming_bandwidth, nullptr),
    js_getset("outgoing_bandwidth", js_enet_peer_get_outgoing_bandwidth, nullptr),
    js_getset("last_send_time", js_enet_peer_get_last_send_time, nullptr),
    js_getset("last_receive_time", js_enet_peer_get_last_receive_time, nullptr),
    js_getset("mtu", js_enet_peer_get_mtu, nullptr),
    js_getset("outgoing_data_total", js_enet_peer_get_outgoing_data_total, nullptr),
    js_getset("incoming_data_total", js_enet_peer_get_incoming_data_total, nullptr),
    js_getset("packet_loss", js_enet_peer_get_packet_loss, nullptr),
    js_getset("state", js_enet_peer_get_state, nullptr),
    js_getset("reliable_data_in_transit", js_enet_peer_get_reliable_data_in_transit, nullptr),
    js_getset("port", js_enet_peer_get_port, nullptr),
    js_getset("address", js_enet_peer_get_address, nullptr),
};

// One row holds what register_enet_class needs for a class. The id is a pointer because its value
// is settled only at run time. The host row has no mark function, as a host holds no script values
// itself.
struct enet_class {
  const char *name;
  const char *c_types_key;
  JSClassID *id;
  JSClassFinalizer *finalizer;
  JSClassGCMark *mark;
  js_member_list members;
};

const enet_class ENET_CLASSES[] = {
    {HOST_CLASS, "enet_host", &js_ENetHost_id, js_enet_host_finalizer, nullptr,
     {HOST_MEMBERS, std::size(HOST_MEMBERS)}},
    {PEER_CLASS, "enet_peer", &js_ENetPeer_id, js_enet_peer_finalizer, js_enet_peer_mark,
     {PEER_MEMBERS, std::size(PEER_MEMBERS)}},
};

// A fresh prototype per call, set as the class prototype and published.
void register_enet_class(JSContext *ctx, JSValueConst c_types, const enet_class &c) {
  JSClassID id = native_class_id(c.id);
  JSRuntime *rt = JS_GetRuntime(ctx);
  // A class is registered once per runtime, while the prototype below is made for each context, so
  // a second call in the same runtime skips this step.
  if (!JS_IsRegisteredClass(rt, id)) {
    JSClassDef def = {c.name, c.finalizer, c.mark, nullptr, nullptr};
    JS_NewClass(rt, id, &def);
  }
  JSValue proto = JS_NewObject(ctx);
  set_members(ctx, proto, c.members);
  // JS_SetClassProto keeps the reference it is given, hence the duplicate. The original goes to
  // the published types object, or is freed if there is none.
  JS_SetClassProto(ctx, id, JS_DupValue(ctx, proto));
  if (JS_IsObject(c_types))
    JS_SetPropertyStr(ctx, c_types, c.c_types_key, proto);
  else
    JS_FreeValue(ctx, proto);
}

int enet_module_init(JSContext *ctx, JSModuleDef *m) {
  JSValue mod = js_enet_use(ctx);
  // JS_SetModuleExport takes over the value, so it needs no free here; -1 tells the engine that
  // the module failed to load.
  if (JS_IsException(mod)) return -1;
  return JS_SetModuleExport(ctx, m, "default", mod);
}

}  // namespace

JSValue ENetPeer2js(JSContext *ctx, ENetPeer *peer) { return peer_object(ctx, peer, false); }

// Null means either that the value is not a peer object or that its connection has ended; callers
// cannot tell which.
ENetPeer *js2ENetPeer(JSContext *ctx, JSValueConst v) {
  auto *slot = static_cast<peer_slot *>(JS_GetOpaque(v, js_ENetPeer_id));
  return slot ? slot->peer : nullptr;
}

void ENetHost_free(JSRuntime *rt, ENetHost *host) {
  if (!host) return;
  // The peers' memory goes with the host: no object may point into it.
  for (size_t i = 0; i < host->peerCount; i++) {
    // Detaching copies figures out of the peer and clears its data field, so it must come before
    // enet_host_destroy frees that memory. Slots whose objects are still held by scripts live on
    // with the saved figures.
    auto *slot = static_cast<peer_slot *>(host->peers[i].data);
    if (slot) detach(rt, slot);
  }
  enet_host_destroy(host);
}

ENetHost *js2ENetHost(JSContext *ctx, JSValueConst v) {
  return static_cast<ENetHost *>(JS_GetOpaque(v, js_ENetHost_id));
}

// Callers do not free the host after this call, so wrap_native takes charge of it and is given
// ENetHost_free as the way to release it.
JSValue ENetHost2js(JSContext *ctx, ENetHost *host) {
  return wrap_native(ctx, js_ENetHost_id, host, ENetHost_free, HOST_CLASS);
}

JSValue js_enet_use(JSContext *ctx) {
  JSValue c_types = published_types(ctx);
  // Classes come first, since create_host can wrap a host only once its class exists. Each call
  // installs new prototypes; objects made earlier keep the ones they had.
  for (const enet_class &c : ENET_CLASSES) register_enet_class(ctx, c_types, c);
  JS_FreeValue(ctx, c_types);
  JSValue mod = JS_NewObject(ctx);
  if (JS_IsException(mod)) return mod;
  set_functions(ctx, mod, ENET_FUNCTIONS);
  return mod;
}

JSModuleDef *js_init_module_enet(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, enet_module_init);
  // The export has to be declared before the module is instantiated, and its name must match the
  // one that enet_module_init sets.
  if (!m || JS_AddModuleExport(ctx, m, "default") < 0) return nullptr;
  return m;
}
