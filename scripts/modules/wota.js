var wota = this
var native_encode = wota.encode

function as_json_text() {
  return use('json').encode(wota.decode(this))
}

// The spread keeps the native "at least 1 argument" check for a bare call.
wota.encode = function encode(value, replacer) {
  var buffer = native_encode(...arguments)
  buffer.toString = as_json_text
  return buffer
}

wota.encode[vantrel.DOC] = `Encode a value as a wota message: numbers, booleans, texts, ArrayBuffers, arrays and records of their own enumerable properties; functions inside records are left out, null and undefined become the null symbol.
:param value: The value to encode.
:param replacer: Optional function (key, value) called with the holder as this for every nested value; its result is encoded instead.
:return: An ArrayBuffer holding the message's words; converted to a text it gives the JSON of the decoded value.`

wota.decode[vantrel.DOC] = `Decode a wota message back into a value. A buffer that is not a well-formed message gives undefined.
:param buffer: The ArrayBuffer holding the message.
:param reviver: Optional function (key, value) called with the holder as this for every value, children before their container; its result replaces the value.
:return: The decoded value.`

return wota
