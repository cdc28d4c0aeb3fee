// Easing functions and tweens driven by the bootstrap's update register.
// Every ease keeps its constants and siblings in closures, so it works
// detached from its family object (as a tween's ease option is called).
var Ease = {
  linear(t) {
    return t;
  },
  in(t) {
    return t * t;
  },
  out(t) {
    return 1 - (1 - t) * (1 - t);
  },
  inout(t) {
    return t < 0.5 ? 2 * t * t : 1 - Math.pow(-2 * t + 2, 2) / 2;
  }
};

function power_family(p) {
  return {
    in(t) {
      return Math.pow(t, p);
    },
    out(t) {
      return 1 - Math.pow(1 - t, p);
    },
    inout(t) {
      return t < 0.5 ? Math.pow(2, p - 1) * Math.pow(t, p) : 1 - Math.pow(-2 * t + 2, p) / 2;
    }
  };
}

Ease.quad = power_family(2);
Ease.cubic = power_family(3);
Ease.quart = power_family(4);
Ease.quint = power_family(5);

Ease.expo = {
  in(t) {
    return t === 0 ? 0 : Math.pow(2, 10 * t - 10);
  },
  out(t) {
    return t === 1 ? 1 : 1 - Math.pow(2, -10 * t);
  },
  inout(t) {
    if (t === 0) return 0;
    if (t === 1) return 1;
    return t < 0.5 ? Math.pow(2, 20 * t - 10) / 2 : (2 - Math.pow(2, -20 * t + 10)) / 2;
  }
};

Ease.bounce = (function () {
  var n = 7.5625;
  var d = 2.75;
  function arc(t, centre, top) {
    var u = t - centre / d;
    return n * u * u + top;
  }
  function out(t) {
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) return arc(t, 1.5, 0.75);
    if (t < 2.5 / d) return arc(t, 2.25, 0.9375);
    return arc(t, 2.625, 0.984375);
  }
  return {
    // The mirror of out: out(t - 1) would start near -6.56.
    in(t) {
      return 1 - out(1 - t);
    },
    out,
    inout(t) {
      return t < 0.5 ? (1 - out(1 - 2 * t)) / 2 : (1 + out(2 * t - 1)) / 2;
    }
  };
})();

Ease.sine = {
  in(t) {
    return 1 - Math.cos((t * Math.PI) / 2);
  },
  out(t) {
    return Math.sin((t * Math.PI) / 2);
  },
  inout(t) {
    return -(Math.cos(Math.PI * t) - 1) / 2;
  }
};

Ease.elastic = (function () {
  var c4 = (2 * Math.PI) / 3;
  var c5 = (2 * Math.PI) / 4.5;
  return {
    in(t) {
      if (t === 0) return 0;
      if (t === 1) return 1;
      return -Math.pow(2, 10 * t - 10) * Math.sin((t * 10 - 10.75) * c4);
    },
    out(t) {
      if (t === 0) return 0;
      if (t === 1) return 1;
      return Math.pow(2, -10 * t) * Math.sin((t * 10 - 0.75) * c4) + 1;
    },
    inout(t) {
      if (t === 0) return 0;
      if (t === 1) return 1;
      return t < 0.5
        ? -(Math.pow(2, 20 * t - 10) * Math.sin((20 * t - 11.125) * c5)) / 2
        : (Math.pow(2, -20 * t + 10) * Math.sin((20 * t - 11.125) * c5)) / 2 + 1;
    }
  };
})();

function interpolate(from, to, f) {
  if (from.lerp) return from.lerp(to, f);
  var out = {};
  for (var key in from) out[key] = from[key].lerp(to[key], f);
  return out;
}

function tween(from, to, time, fn, cb) {
  var start = os.now();
  var remove;
  var update = function () {
    var elapsed = os.now() - start;
    fn(interpolate(from, to, elapsed / time));
    if (elapsed >= time) {
      fn(to);
      if (cb) cb();
      stop();
    }
  };
  function stop() {
    if (remove) remove();
    remove = fn = cb = update = undefined;
  }
  remove = Register.update.register(update);
  return stop;
}

var Tween = {
  default: {
    loop: "hold",
    time: 1,
    ease: Ease.linear,
    whole: true,
    cb: function () {}
  }
};

Tween.start = function (obj, target, tvals, options) {
  var defn = Object.create(Tween.default);
  Object.assign(defn, options);

  if (defn.loop === "circle") {
    tvals.push(tvals[0]);
  } else if (defn.loop === "yoyo") {
    for (var k = tvals.length - 2; k >= 0; k--) tvals.push(tvals[k]);
  }

  var slices = tvals.length - 1;
  var slicelen = 1 / slices;
  var last_slice = Math.max(0, slices - 1);
  defn.accum = 0;

  function set(value) {
    if (typeof target === "string") obj[target] = value;
    else target(value);
  }

  defn.fn = function (dt) {
    defn.accum += dt;
    if (defn.accum >= defn.time && defn.loop === "hold") {
      set(tvals[tvals.length - 1]);
      defn.pause();
      defn.cb.call(obj);
      return;
    }
    var pct = (defn.accum % defn.time) / defn.time;
    if (defn.loop === "none" && defn.accum >= defn.time) {
      defn.stop();
      return;
    }
    var t = defn.whole ? defn.ease(pct) : pct;
    var n = t / slicelen;
    // Eases that overshoot carry the value past the end slices instead of
    // indexing outside the list.
    var i = Math.min(Math.max(Math.trunc(n), 0), last_slice);
    n -= i;
    if (!defn.whole) n = defn.ease(n);
    set(tvals[i].lerp(tvals[Math.min(i + 1, slices)], n));
  };

  defn.play = function () {
    if (defn.playing) return;
    defn.remover = Register.update.register(defn.fn.bind(defn));
    defn.playing = true;
  };
  defn.pause = function () {
    if (!defn.playing) return;
    defn.remover();
    defn.playing = false;
  };
  defn.restart = function () {
    defn.accum = 0;
    set(tvals[0]);
  };
  defn.stop = function () {
    if (!defn.playing) return;
    defn.pause();
    defn.restart();
  };

  return defn;
};
Tween.make = Tween.start;

return {Tween, Ease, tween};
