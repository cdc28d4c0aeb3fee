// Documentation of the native video module.
var video = this;

video.make_video[vantrel.DOC] = `Decode a video file (MPEG, etc.) from an ArrayBuffer, returning a datastream object.`;

return video;
