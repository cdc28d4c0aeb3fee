// Documentation of the native camera module.
var camera = this;

camera.list[vantrel.DOC] = `The cameras attached to the system.
:return: An array of camera ids (numbers), or undefined when there is no camera.`;

camera.open[vantrel.DOC] = `Open a camera in the format the system chooses for it. Frames may not arrive until the user grants permission.
:param id: A camera id from list.
:return: A camera object: frame() gives the newest frame as a surface (undefined when none is new), release_frame(surface) gives it back.`;

camera.name[vantrel.DOC] = `The name of a camera.
:param id: A camera id from list.
:return: The camera's name; throws when the id names no camera.`;

camera.position[vantrel.DOC] = `Where a camera faces.
:param id: A camera id from list.
:return: "unknown", "front" or "back".`;

return camera;
