// Documentation of the native spline module.
var spline = this;

spline[vantrel.DOC] = `Polylines that follow a Catmull-Rom spline through control points, with as many
points as a flatness tolerance requires.`;

spline.catmull[vantrel.DOC] = `Sample the Catmull-Rom spline through the control points.
The result starts with the first control point, then follows the curve from just after the second
point to the next-to-last one; a segment is split where it bends more than the tolerance allows.
:param points: [x, y] control points, at least four.
:param tolerance: How far the polyline may stray from the curve; smaller gives more points.
:return: An array of [x, y] points, or undefined for fewer than four control points.`;

spline.bezier[vantrel.DOC] = `The same as catmull: it samples the Catmull-Rom spline through the control points.
:param points: [x, y] control points, at least four.
:param tolerance: How far the polyline may stray from the curve; smaller gives more points.
:return: An array of [x, y] points, or undefined for fewer than four control points.`;

return spline;
