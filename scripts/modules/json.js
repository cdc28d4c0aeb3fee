// The json module, global in every actor as json.
var json = {};

json.encode = function encode(value, replacer, space = 1, whitelist) {
  return JSON.stringify(value, replacer, space);
};

json.decode = function decode(text, reviver) {
  return JSON.parse(text, reviver);
};

json.encode[vantrel.DOC] = `Encode a value as JSON text.
:param value: The value to encode.
:param replacer: Optional function (key, value) or list of keys, as JSON.stringify takes it.
:param space: Indentation, 1 when left out.
:param whitelist: Accepted and not used.
:return: The JSON text.`;

json.decode[vantrel.DOC] = `Decode JSON text into a value.
:param text: The JSON text.
:param reviver: Optional function (key, value) whose result is used instead of each value.
:return: The decoded value; throws a SyntaxError for text that is no JSON.`;

return json;
