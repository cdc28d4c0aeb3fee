// The particle emitter: an in-actor object that spawns particles at its
// overling's place at a steady rate or in bursts, moves them by their
// velocity, grows and shrinks them, and retires them to a pool for reuse.
var Color = use("color").Color;

var emitters = new Set();

var emitter = {
  life: 10,
  scale: 1,
  grow_for: 0,
  shrink_for: 0,
  spawn_timer: 0,
  pps: 0,
  color: Color.white,
  emitters: emitters
};

emitter[vantrel.DOC] = `The particle emitter: spawn it under an object with a transform; particles start at that transform's position.
Set on and pps (particles per second) to emit steadily, or call burst; each particle {transform, life, time, color, body} lives for life seconds, moving by body.velocity.
Hooks, all optional and called with the emitter as this: spawn_hook(p), step_hook(p), kill_hook(p) (a truthy result kills p), die_hook(p).
emitter.update(dt) steps every emitter of the actor; call it once per frame.`;

// New particles and reused ones alike start at the emitter. In-actor
// objects carry spawn as a member of their own, so the emitter's own
// spawning is reached through this function.
function spawn_particle(e, t) {
  var at = t ? t.pos : [0, 0, 0];
  var p;
  if (e.dead.length > 0) {
    // The most recently retired, which leaves the pool.
    p = e.dead.pop();
    p.transform.unit();
    p.transform.pos = at;
    p.transform.scale = e.scale;
    p.time = 0;
    p.life = e.life;
    e.particles.push(p);
  } else {
    p = {transform: os.make_transform(), life: e.life, time: 0, color: e.color, body: {}};
    p.transform.pos = at;
    p.transform.scale = e.scale;
    e.particles.push(p);
  }
  if (typeof e.spawn_hook === "function") e.spawn_hook(p);
  return p;
}

emitter.spawn = function spawn(t = this.transform) {
  return spawn_particle(this, t);
};
emitter.spawn[vantrel.DOC] = `Spawn one particle, reusing a dead one when there is one. On an emitter object the member spawn is the object tree's; the emitter's is reached as emitter.spawn.call(obj, t).
:param t: The transform whose position the particle starts at; the emitter's by default.
:return: The particle.`;

emitter.burst = function burst(count, t = this.transform) {
  for (var i = 0; i < count; i++) spawn_particle(this, t);
};
emitter.burst[vantrel.DOC] = `Spawn a number of particles at once.
:param count: How many.
:param t: The transform they start at; the emitter's by default.
:return: undefined.`;

// From 0 toward the emitter's scale: 0 + (scale - 0) * f.
emitter.step_hook = function step_hook(p) {
  var s;
  if (this.grow_for > 0 && p.time < this.grow_for) s = this.scale * (p.time / this.grow_for);
  else if (this.shrink_for > 0 && p.time > p.life - this.shrink_for) s = this.scale * ((p.life - p.time) / this.shrink_for);
  else s = this.scale;
  p.transform.scale = s;
};
emitter.step_hook[vantrel.DOC] = `The default per-step hook: a particle grows from 0 to the emitter's scale over its first grow_for seconds and shrinks back to 0 over its last shrink_for seconds.
:param p: The particle.
:return: undefined.`;

// The move of one particle, read by the transform at once.
var delta = [0, 0, 0];

emitter.step = function step(dt) {
  if (this.on && this.pps > 0) {
    var period = 1 / this.pps;
    this.spawn_timer += dt;
    while (this.spawn_timer > period) {
      this.spawn_timer -= period;
      spawn_particle(this, this.transform);
    }
  }
  var has_step = typeof this.step_hook === "function";
  var has_kill = typeof this.kill_hook === "function";
  var live = this.particles;
  var kept = 0;
  for (var i = 0; i < live.length; i++) {
    var p = live[i];
    p.time += dt;
    var v = p.body.velocity;
    if (v) {
      delta[0] = v[0] * dt;
      delta[1] = v[1] * dt;
      delta[2] = v.length > 2 ? v[2] * dt : 0;
      p.transform.move(delta);
    }
    if (has_step) this.step_hook(p);
    if ((has_kill && this.kill_hook(p)) || p.time >= p.life) {
      if (typeof this.die_hook === "function") this.die_hook(p);
      this.dead.push(p);
    } else {
      live[kept++] = p;
    }
  }
  live.length = kept;
};
emitter.step[vantrel.DOC] = `Advance the emitter: spawn what its rate asks for, then age, move and hook every particle, retiring those whose life is over.
:param dt: Seconds since the last step.
:return: undefined.`;

// Objects answer the update register too; their steps come from the
// module's one update a frame, so the register's call does nothing.
emitter.update = function update(dt) {
  if (emitter.isPrototypeOf(this)) return;
  for (var e of emitters) {
    try {
      e.step(dt);
    } catch (err) {
      console.error(err);
    }
  }
};
emitter.update[vantrel.DOC] = `Step every live emitter of the actor once, logging any error; call it as emitter.update once per frame.
:param dt: Seconds since the last frame.
:return: undefined.`;

emitter.draw = function draw() {};
emitter.draw[vantrel.DOC] = `Draws nothing: the particles' transforms are for the game to draw.
:return: undefined.`;

emitter.garbage = function garbage() {
  emitters.delete(this);
};
emitter.garbage[vantrel.DOC] = `Called when the emitter is killed: it leaves the set of live emitters.
:return: undefined.`;

return emitter;

---

this.particles = [];
this.dead = [];
this.transform = this.overling ? this.overling.transform : undefined;
$.emitters.add(this);
