var nota = this
var native_encode = nota.encode

function as_json_text() {
  return json.encode(nota.decode(this))
}

nota.encode = function encode(value, replacer) {
  var buffer = native_encode.apply(nota, arguments)
  buffer.toString = as_json_text
  return buffer
}

nota.encode[vantrel.DOC] = `Encode a value as nota, the compact format actors use between hosts.
Numbers, booleans, texts, ArrayBuffers, arrays and records are kept; functions in records are left out; null, undefined and other values become an empty symbol.
:param value: The value to encode. It must not contain itself.
:param replacer: Optional function (key, value) called with every value, the root under the key "", whose result is encoded instead.
:return: An ArrayBuffer holding the nota bytes; converted to a string it gives the JSON text of its decoding.`

nota.decode[vantrel.DOC] = `Decode a nota ArrayBuffer into a value.
:param buffer: The ArrayBuffer to read. Malformed or truncated bytes give undefined.
:param reviver: Optional function (key, value) called with every decoded value, children before their container, whose result is used instead.
:return: The decoded value, or undefined.`

return nota
