// Tag sets of in-actor objects and a walk over object trees.
var tags = new Map();

var act = {};

act.tag_add = function tag_add(tag, obj) {
  if (!tags.has(tag)) tags.set(tag, new Set());
  tags.get(tag).add(obj);
};

act.tag_rm = function tag_rm(tag, obj) {
  tags.get(tag).delete(obj);
};

act.tag_clear_guid = function tag_clear_guid(obj) {
  for (var set of tags.values()) set.delete(obj);
};

act.objects_with_tag = function objects_with_tag(tag) {
  var set = tags.get(tag);
  return set ? Array.from(set) : [];
};

// Depth first over the objects member; an object met again on the way down
// is reported once and not entered again.
act.all_objects = function all_objects(fn, startobj = globalThis.actor) {
  var entered = new Set();
  function walk(obj) {
    entered.add(obj);
    var found = fn(obj);
    if (found) return found;
    var children = obj && obj.objects;
    if (!children || typeof children !== "object") return undefined;
    for (var key of Object.keys(children)) {
      var child = children[key];
      if (child === obj) {
        console.error(`Object ${obj.toString()} is referenced by itself.`);
        continue;
      }
      if (entered.has(child)) continue;
      found = walk(child);
      if (found) return found;
    }
    return undefined;
  }
  return walk(startobj);
};

act.find_object = function find_object(fn, startobj) {
  return undefined;
};

act.tag_add[vantrel.DOC] = "Add an object to a tag's set.\n:param tag: The tag.\n:param obj: The object.";
act.tag_rm[vantrel.DOC] = "Remove an object from a tag's set; a tag without a set throws a TypeError.\n:param tag: The tag.\n:param obj: The object.";
act.tag_clear_guid[vantrel.DOC] = "Remove an object from every tag's set.\n:param obj: The object.";
act.objects_with_tag[vantrel.DOC] = "The objects of a tag in the order they were added.\n:param tag: The tag.\n:return: An array, empty for an unknown tag.";
act.all_objects[vantrel.DOC] = "Call a function on an object and, depth first, on every object of its objects member, until one call gives a truthy result.\n:param fn: The function.\n:param startobj: The object to start at, the global actor when left out.\n:return: The first truthy result.";
act.find_object[vantrel.DOC] = "Does nothing.\n:return: undefined";

return act;
