// Documentation of the native math functions, and the angle conversions.
// Vectors are arrays of numbers; native angles are turns, except angle.
var math = this;

math.dot[vantrel.DOC] = `Dot product of two vectors over the shorter length.
:param a: The first vector.
:param b: The second vector.
:return: The sum of a[i]*b[i]; 0 when either is empty.`;

math.project[vantrel.DOC] = `Project one vector onto another.
:param a: The vector to project.
:param b: The vector to project onto.
:return: A new array k*b with k = (a.b)/(b.b), all zeros when b is a zero vector; undefined when either is empty.`;

math.rotate[vantrel.DOC] = `Rotate a point counter-clockwise about a pivot.
:param point: The 2-vector to rotate.
:param angle: The angle in turns.
:param pivot: The 2-vector to rotate about; [0, 0] when undefined.
:return: A new 2-element array.`;

math.midpoint[vantrel.DOC] = `The point halfway between two points.
:param a: The first point.
:param b: The second point.
:return: A new array (a[i] + b[i]) / 2; undefined when either is empty.`;

math.reflect[vantrel.DOC] = `Reflect a vector on the plane of a normal.
:param v: The vector to reflect.
:param normal: The plane's normal; it need not be normalised.
:return: A new array v - 2(v.n)n with n the unit normal; a copy of v when the normal is zero; undefined when either is empty.`;

math.distance[vantrel.DOC] = `Distance between two points.
:param a: The first point.
:param b: The second point.
:return: The Euclidean distance; undefined when either is empty.`;

math.direction[vantrel.DOC] = `Unit vector pointing from one point to another.
:param from: The start point.
:param to: The end point.
:return: A new array to - from, normalised unless the points coincide; undefined when either is empty.`;

math.angle[vantrel.DOC] = `Direction of a 2-vector.
:param v: The vector.
:return: atan2(v[1], v[0]) in radians (not turns); undefined when v has fewer than 2 elements.`;

math.norm[vantrel.DOC] = `Normalise a vector.
:param v: The vector.
:return: A new array of unit length; a zero 2-, 3- or 4-vector gives NaN components, an empty array gives [].`;

math.angle_between[vantrel.DOC] = `Angle between two vectors.
:param a: The first vector, of 2, 3 or 4 elements.
:param b: The second vector, read with the length of a.
:return: The angle in turns, 0 to 0.5; throws a ReferenceError when a has another length.`;

math.lerp[vantrel.DOC] = `Linear interpolation between two numbers.
:param a: The value at t = 0.
:param b: The value at t = 1.
:param t: The interpolation factor; not clamped.
:return: a + (b - a)*t.`;

math.gcd[vantrel.DOC] = `Greatest common divisor of the integer parts.
:param a: The first number, truncated.
:param b: The second number, truncated.
:return: The divisor by Euclid's algorithm; negative when an operand is.`;

math.lcm[vantrel.DOC] = `Least common multiple.
:param a: The first number.
:param b: The second number.
:return: a*b divided by the gcd of their integer parts.`;

math.clamp[vantrel.DOC] = `Keep a number within bounds.
:param x: The number.
:param lo: The lower bound.
:param hi: The upper bound, tested first.
:return: hi when x > hi, else lo when x < lo, else x.`;

math.angledist[vantrel.DOC] = `Signed shortest difference between two angles.
:param a: The first angle in turns.
:param b: The second angle in turns.
:return: b - a in turns, folded once into -0.5 to 0.5.`;

math.jitter[vantrel.DOC] = `Vary a number by a random fraction of itself.
:param x: The number.
:param amount: The largest fraction, as 0.1 for 10%.
:return: x + x*r with r uniform in [-amount, amount], from the actor's generator.`;

math.mean[vantrel.DOC] = `Arithmetic mean of an array.
:param array: The numbers.
:return: Their sum over their count; NaN for an empty array.`;

math.sum[vantrel.DOC] = `Sum of an array.
:param array: The numbers.
:return: Their sum; 0 for an empty array.`;

math.sigma[vantrel.DOC] = `Population standard deviation of an array.
:param array: The numbers.
:return: The square root of the mean squared difference from the mean; NaN for an empty array.`;

math.median[vantrel.DOC] = `Median of an array; the array itself is not changed.
:param array: The numbers.
:return: The middle value, or the mean of the two middle values for an even count; NaN for an empty array.`;

math.length[vantrel.DOC] = `Length of a vector.
:param v: The vector.
:return: The Euclidean length; 0 for an empty array.`;

math.from_to[vantrel.DOC] = `Points along a segment, evenly spaced and never more than a spacing apart.
:param from: The start point.
:param to: The end point.
:param space: The largest gap between points; throws a RangeError unless it is above 0.
:param from_offset: How far after from the points start.
:param to_offset: How far before to the points end.
:return: An array of [x, y] points from the start to the end, both included; throws a RangeError when the segment would need too many points.`;

math.rand[vantrel.DOC] = `Next number of the actor's generator.
:return: A number from 0 to 1, both included.`;

math.randi[vantrel.DOC] = `Next 32-bit value of the actor's generator.
:return: An integer from 0 to 4294967295.`;

math.srand[vantrel.DOC] = `Reseed the actor's generator.
:param seed: A number, truncated and kept within 0 to 4294967295; the current time in seconds when left out.
:return: undefined`;

math.TAU = Math.PI * 2;

// The rounded factor, not pi/180, so conversions match the rest of the system.
math.deg2rad = function (d) { return d * 0.0174533; };
math.rad2deg = function (r) { return r / 0.0174533; };
math.turn2rad = function (x) { return x * math.TAU; };
math.rad2turn = function (x) { return x / math.TAU; };
math.turn2deg = function (x) { return x * 360; };
math.deg2turn = function (x) { return x / 360; };

math.deg2rad[vantrel.DOC] = `Degrees to radians.
:param d: The angle in degrees.
:return: d x 0.0174533.`;

math.rad2deg[vantrel.DOC] = `Radians to degrees.
:param r: The angle in radians.
:return: r / 0.0174533.`;

math.turn2rad[vantrel.DOC] = `Turns to radians.
:param x: The angle in turns.
:return: x x math.TAU.`;

math.rad2turn[vantrel.DOC] = `Radians to turns.
:param x: The angle in radians.
:return: x / math.TAU.`;

math.turn2deg[vantrel.DOC] = `Turns to degrees.
:param x: The angle in turns.
:return: x x 360.`;

math.deg2turn[vantrel.DOC] = `Degrees to turns.
:param x: The angle in degrees.
:return: x / 360.`;

return math;
