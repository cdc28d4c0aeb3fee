var soloud = this;

soloud[vantrel.DOC] = `The process-wide mixer: 44,100 Hz stereo, mixed on demand. Sounds load into Wav objects and play as voice objects; a voice sounds while its object and its Wav are alive.`;

soloud.init[vantrel.DOC] = `Make the mixer on the first call; later calls keep it and its voices.
:return: {channels, samplerate}: 2 and 44100.`;

soloud.mix[vantrel.DOC] = `Mix the next frames of every playing voice.
:param frames: How many frames; none or fewer gives an empty buffer.
:param pump: true when an audio pump asks: while another actor's pump feeds the device this gives undefined and mixes nothing, so one mix is never split between devices. The first actor to pump feeds it, then the next when that actor ends.
:return: An ArrayBuffer of frames * 2 interleaved float32 samples, left then right. Throws an InternalError before init, and out of memory for more than the actor may hold.`;

soloud.load_wav_mem[vantrel.DOC] = `Decode a sound file held in memory: WAV, FLAC, MP3 or Ogg Vorbis, told apart by their content.
:param data: An ArrayBuffer with the whole file.
:return: A Wav. Throws a ReferenceError "buffer data not wav data" for anything else, QOA files included.`;

soloud.load_pwm[vantrel.DOC] = `Make a sound from raw samples.
:param data: An ArrayBuffer of float32 samples, interleaved frame by frame when there are several channels; a trailing partial frame is dropped.
:param samplerate: Frames per second.
:param channels: Samples per frame; more than two are folded into both sides.
:return: A Wav; one without frames, which plays nothing, when the data is no ArrayBuffer, the rate is not above 0 or there is less than one channel.`;

soloud.play[vantrel.DOC] = `Start a Wav at full volume, centred and not looping.
:param wav: The Wav.
:return: A voice with seek(seconds) and stop(), and the members volume, pan (-1 left to 1 right), samplerate, relativePlaySpeed, loopPoint (seconds), loop, autoStop and protect. Setters ignore values the mixer cannot use (infinities, rates and speeds not above 0). Throws an InternalError before init.`;

soloud.profile[vantrel.DOC] = `Count the voices of every actor.
:return: {active_voices, voices}: voices playing and not paused, and voices alive. Throws an InternalError before init.`;

return soloud;
