// GET transfers over HTTP and HTTPS that never block: fetch queues one, and
// poll, called again and again (from a timer, say), moves every transfer of
// this actor on and reports those that ended.
var http = this;

http.fetch[vantrel.DOC] = `Queue a GET transfer of a URL and return at once; nothing is sent before the next poll. The transfer follows up to 20 redirects, takes http and https only (also where a redirect leads), verifies the server's certificate and host name and names itself "vantrel".
:param url: The URL, as a string, kept whole.
:param options: Either the callback itself, or a record whose callback and on_data members are taken when they are functions (a record with neither still runs the transfer, unreported).
callback(result) is called once, during a poll, with this undefined: on success result.data is an ArrayBuffer of the body (empty when on_data took it), result.error is undefined and result.type is the content type when the server sent one; on failure, including an HTTP status of 400 or more, result.data is null and result.error is libcurl's text.
on_data(text) is called during polls with each piece of the body read as UTF-8 text; a character split between pieces arrives whole. Use callback for binary data.
An exception thrown by either is reported and the transfers go on.
:return: undefined.`;

http.poll[vantrel.DOC] = `Move every transfer of this actor on by one step without waiting, then report each one that ended to its callback.
:return: undefined. Throws an InternalError when libcurl cannot move the transfers on.`;

return http;
