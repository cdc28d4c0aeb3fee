// Requestor combinators. A requestor is function (callback, value) that
// may return a cancel function; callback (value, reason) is called once,
// with value undefined on failure. Time limits are in milliseconds and run
// on the actor's own timers.
function make_reason(factory_name, excuse, evidence) {
  var reason = new Error("parseq." + factory_name + (excuse === undefined ? "" : ": " + excuse));
  reason.evidence = evidence;
  return reason;
}

function get_array_length(array, factory_name) {
  if (Array.isArray(array)) return array.length;
  if (array === undefined) return 0;
  throw make_reason(factory_name, "Not an array.", array);
}

function check_callback(callback, factory_name) {
  if (typeof callback !== "function" || callback.length !== 2)
    throw make_reason(factory_name, "Not a callback function.", callback);
}

function check_requestors(requestor_array, factory_name) {
  if (requestor_array.some(function (requestor) {
    return typeof requestor !== "function" || requestor.length < 1 || requestor.length > 2;
  })) {
    throw make_reason(factory_name, "Bad requestors array.", requestor_array);
  }
}

function after(fn, milliseconds) {
  return $_.delay(fn, milliseconds / 1000);
}

// Starts the requestors (at most throttle at once), reports each result to
// action and calls timeout when the time limit passes. Returns cancel.
function run(factory_name, requestor_array, initial_value, action, timeout, time_limit, throttle = 0) {
  var cancel_array = new Array(requestor_array.length);
  var next_number = 0;
  var stop_timer;

  function cancel(reason = make_reason(factory_name, "Cancel.")) {
    if (stop_timer !== undefined) {
      stop_timer();
      stop_timer = undefined;
    }
    if (cancel_array !== undefined) {
      cancel_array.forEach(function (cancel) {
        try {
          if (typeof cancel === "function") cancel(reason);
        } catch (ignore) {}
      });
      cancel_array = undefined;
    }
  }

  function start_requestor(value) {
    if (cancel_array === undefined || next_number >= requestor_array.length) return;
    var number = next_number;
    next_number += 1;
    var requestor = requestor_array[number];
    try {
      cancel_array[number] = requestor(function start_requestor_callback(value, reason) {
        if (cancel_array !== undefined && number !== undefined) {
          cancel_array[number] = undefined;
          action(value, reason, number);
          number = undefined;
          return start_requestor(factory_name === "sequence" ? value : initial_value);
        }
      }, value);
    } catch (exception) {
      action(undefined, exception, number);
      number = undefined;
      start_requestor(value);
    }
  }

  if (time_limit !== undefined) {
    if (typeof time_limit === "number" && time_limit >= 0) {
      if (time_limit > 0) stop_timer = after(timeout, time_limit);
    } else {
      throw make_reason(factory_name, "Bad time limit.", time_limit);
    }
  }
  if (!Number.isSafeInteger(throttle) || throttle < 0) throw make_reason(factory_name, "Bad throttle.", throttle);
  var repeat = Math.min(throttle || Infinity, requestor_array.length);
  while (repeat > 0) {
    after(function () { start_requestor(initial_value); }, 0);
    repeat -= 1;
  }
  return cancel;
}

function parallel(required_array, optional_array, time_limit, time_option, throttle, factory_name = "parallel") {
  var requestor_array;
  var number_of_required = get_array_length(required_array, factory_name);
  var number_of_optional = get_array_length(optional_array, factory_name);
  if (number_of_required === 0) {
    if (number_of_optional === 0) {
      requestor_array = [];
    } else {
      requestor_array = optional_array;
      time_option = true;
    }
  } else if (number_of_optional === 0) {
    requestor_array = required_array;
    time_option = undefined;
  } else {
    requestor_array = required_array.concat(optional_array);
    if (time_option !== undefined && typeof time_option !== "boolean")
      throw make_reason(factory_name, "Bad time_option.", time_option);
  }
  check_requestors(requestor_array, factory_name);

  return function parallel_requestor(callback, initial_value) {
    check_callback(callback, factory_name);
    var number_of_pending = requestor_array.length;
    var number_of_pending_required = number_of_required;
    var results = [];
    if (number_of_pending === 0) {
      callback(factory_name === "sequence" ? initial_value : results);
      return;
    }
    var cancel = run(factory_name, requestor_array, initial_value, function parallel_action(value, reason, number) {
      results[number] = value;
      number_of_pending -= 1;
      if (number < number_of_required) {
        number_of_pending_required -= 1;
        if (value === undefined) {
          cancel(reason);
          callback(undefined, reason);
          callback = undefined;
          return;
        }
      }
      if (number_of_pending < 1 || (time_option === undefined && number_of_pending_required < 1)) {
        cancel(make_reason(factory_name, "Optional."));
        callback(factory_name === "sequence" ? results.pop() : results);
        callback = undefined;
      }
    }, function parallel_timeout() {
      var reason = make_reason(factory_name, "Timeout.", time_limit);
      if (time_option === false) {
        time_option = undefined;
        if (number_of_pending_required < 1) {
          cancel(reason);
          callback(results);
          callback = undefined;
        }
      } else {
        cancel(reason);
        if (number_of_pending_required < 1) callback(results);
        else callback(undefined, reason);
        callback = undefined;
      }
    }, time_limit, throttle);
    return cancel;
  };
}

function parallel_object(required_object, optional_object, time_limit, time_option, throttle) {
  var names = [];
  var required_array = [];
  var optional_array = [];
  if (required_object) {
    if (typeof required_object !== "object") throw make_reason("parallel_object", "Type mismatch.", required_object);
    Object.keys(required_object).forEach(function (name) {
      names.push(name);
      required_array.push(required_object[name]);
    });
  }
  if (optional_object) {
    if (typeof optional_object !== "object") throw make_reason("parallel_object", "Type mismatch.", optional_object);
    Object.keys(optional_object).forEach(function (name) {
      if (required_object !== undefined && required_object !== null && required_object[name] !== undefined)
        throw make_reason("parallel_object", "Duplicate name.", name);
      names.push(name);
      optional_array.push(optional_object[name]);
    });
  }
  var parallel_requestor = parallel(required_array, optional_array, time_limit, time_option, throttle, "parallel_object");
  return function parallel_object_requestor(callback, initial_value) {
    check_callback(callback, "parallel_object");
    return parallel_requestor(function parallel_object_callback(value, reason) {
      if (value === undefined) return callback(undefined, reason);
      var object = Object.create(null);
      names.forEach(function (name, index) { object[name] = value[index]; });
      return callback(object);
    }, initial_value);
  };
}

function race(requestor_array, time_limit, throttle) {
  var factory_name = throttle === 1 ? "fallback" : "race";
  if (get_array_length(requestor_array, factory_name) === 0) throw make_reason(factory_name, "No requestors.");
  check_requestors(requestor_array, factory_name);
  return function race_requestor(callback, initial_value) {
    check_callback(callback, factory_name);
    var number_of_pending = requestor_array.length;
    var cancel = run(factory_name, requestor_array, initial_value, function race_action(value, reason, number) {
      number_of_pending -= 1;
      if (value !== undefined) {
        cancel(make_reason(factory_name, "Loser.", number));
        callback(value);
        callback = undefined;
      } else if (number_of_pending < 1) {
        cancel(reason);
        callback(undefined, reason);
        callback = undefined;
      }
    }, function race_timeout() {
      var reason = make_reason(factory_name, "Timeout.", time_limit);
      cancel(reason);
      callback(undefined, reason);
      callback = undefined;
    }, time_limit, throttle);
    return cancel;
  };
}

function fallback(requestor_array, time_limit) {
  return race(requestor_array, time_limit, 1);
}

function sequence(requestor_array, time_limit) {
  return parallel(requestor_array, undefined, time_limit, undefined, 1, "sequence");
}

var parseq = {fallback, parallel, parallel_object, race, sequence};
parseq.sequence[vantrel.DOC] = "A requestor that runs requestors one after another, each given the previous one's value.\n:param requestor_array: The requestors.\n:param time_limit: Milliseconds for the whole sequence.\n:return: The requestor; its value is the last requestor's value.";
parseq.parallel[vantrel.DOC] = "A requestor that runs requestors at once and gives an array of their values.\n:param required_array: Requestors that must all succeed.\n:param optional_array: Requestors whose failure is allowed.\n:param time_limit: Milliseconds.\n:param time_option: How the time limit applies to the optional requestors.\n:param throttle: How many run at once, 0 for no limit.\n:return: The requestor.";
parseq.parallel_object[vantrel.DOC] = "Like parallel, with requestors and values in records by name.\n:param required_object: Requestors that must succeed.\n:param optional_object: Requestors whose failure is allowed.\n:param time_limit: Milliseconds.\n:param time_option: As for parallel.\n:param throttle: As for parallel.\n:return: The requestor.";
parseq.race[vantrel.DOC] = "A requestor that gives the value of the first requestor to succeed and cancels the rest.\n:param requestor_array: The requestors.\n:param time_limit: Milliseconds.\n:param throttle: How many run at once.\n:return: The requestor.";
parseq.fallback[vantrel.DOC] = "A requestor that tries requestors one at a time until one succeeds.\n:param requestor_array: The requestors.\n:param time_limit: Milliseconds.\n:return: The requestor.";
return Object.freeze(parseq);
