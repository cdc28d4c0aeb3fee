// Sounds for games: files decoded once per actor and cached by their found
// path, played on the process-wide mixer, and the audio pump that keeps a
// playback stream a few chunks ahead of the device. Every actor that loads
// this module runs a pump, but only one at a time is given the mix (the
// first loader's, then the next one's): two would split it between them.
var soloud = use_embed("soloud");
var sdl_audio = use_embed("sdl_audio");
var io = use_embed("io");
var resources = use("resources");

var FRAMES = 1024;
var CHANNELS = 2;
var BYTES_PER_SAMPLE = 4;
var CHUNK_BYTES = FRAMES * CHANNELS * BYTES_PER_SAMPLE;
var AHEAD_CHUNKS = 3;
var PUMP_SECONDS = 1 / 240;

var mixer = soloud.init();
var stream = sdl_audio.open_stream("playback");
stream.set_format({format: "f32", channels: mixer.channels, samplerate: mixer.samplerate});
stream.resume();

var audio = {};
audio[vantrel.DOC] = `Play sounds: WAV, FLAC, MP3 and Ogg Vorbis files found like other resources, mixed together and sent to the default playback device.
QOA files are found but not decoded.`;

var cache = new Map();
var song;

audio.pcm = function pcm(file) {
  var path = resources.find_sound(file);
  if (!path) throw new Error("Could not findfile " + file);
  var wav = cache.get(path);
  if (wav) return wav;
  wav = soloud.load_wav_mem(io.slurpbytes(path));
  cache.set(path, wav);
  return wav;
};
audio.pcm[vantrel.DOC] = `The decoded sound of a file, read once and kept for the actor's life.
:param file: The file, with or without its extension.
:return: A Wav. Throws an Error when no such file is found, a ReferenceError when it is no sound the mixer decodes.`;

audio.play = function play(file) {
  var wav = audio.pcm(file);
  if (!wav) return undefined;
  return soloud.play(wav);
};
audio.play[vantrel.DOC] = `Start a sound.
:param file: The file, as pcm takes it.
:return: The voice, which sounds only as long as it is kept: a voice that is collected stops.`;

audio.cry = function cry(file) {
  var voice = audio.play(file);
  if (!voice) return undefined;
  return function stop() {
    voice.stop();
    voice = undefined;
  };
};
audio.cry[vantrel.DOC] = `Start a sound and keep it until it is stopped.
:param file: The file, as pcm takes it.
:return: A function that stops the sound; calling it a second time throws.`;

audio.music = function music(file, fade = 0.5) {
  if (!file) {
    if (song) song.volume = 0;
    return;
  }
  if (!fade) {
    song = audio.play(file);
    song.loop = true;
    return;
  }
  if (!song) {
    song = audio.play(file);
    song.volume = 1;
    return;
  }
  var next = audio.play(file);
  if (!next) return;
  next.volume = 1;
  song = next;
  song.loop = true;
};
audio.music[vantrel.DOC] = `Change the one current song.
:param file: The song to play; without one the current song is silenced.
:param fade: With 0 the song starts looping at once. Otherwise the first song plays once at full volume, and a later one loops at full volume while the previous one plays on until it is no longer referenced.
:return: undefined.`;

// One chunk at most per tick: mixing stays just ahead of playback.
function pump() {
  if (stream.queued() < AHEAD_CHUNKS * CHUNK_BYTES) {
    var chunk = soloud.mix(FRAMES, true);
    if (chunk) stream.put(chunk);
  }
  $_.delay(pump, PUMP_SECONDS);
}
pump();

return audio;
