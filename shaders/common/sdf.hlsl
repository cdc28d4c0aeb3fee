// Signed distances to shapes centred on the origin: negative inside.
#ifndef SDF_HLSL
#define SDF_HLSL

float dot2(float2 v)
{
    return dot(v, v);
}

float sdf_circle(float2 p, float radius)
{
    return length(p) - radius;
}

float sdf_box(float2 p, float2 half_size)
{
    float2 d = abs(p) - half_size;
    return length(max(d, 0)) + min(max(d.x, d.y), 0);
}

// Corner radii in the order right-top, right-bottom, left-top, left-bottom.
float sdf_rounded_box(float2 p, float2 half_size, float4 radii)
{
    radii.xy = p.x > 0 ? radii.xy : radii.zw;
    radii.x = p.y > 0 ? radii.x : radii.y;
    float2 q = abs(p) - half_size + radii.x;
    return min(max(q.x, q.y), 0) + length(max(q, 0)) - radii.x;
}

float sdf_heart(float2 p)
{
    p.x = abs(p.x);
    if (p.y + p.x > 1)
        return sqrt(dot2(p - float2(0.25, 0.75))) - sqrt(2.0) / 4;
    return sqrt(min(dot2(p - float2(0, 1)), dot2(p - 0.5 * max(p.x + p.y, 0)))) * sign(p.x - p.y);
}

#endif
