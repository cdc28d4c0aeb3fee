// A full-screen or screen-space quad, textured.
#include "common/common.hlsl"
#include "common/pixel.hlsl"

struct vertex_in
{
    float2 pos : TEXCOORD0;
    float2 uv : TEXCOORD1;
};

pixel main(vertex_in input)
{
    pixel output;
    output.pos = mul(world_to_projection, float4(input.pos, 0, 1));
    output.uv = input.uv;
    output.color = float4(1, 1, 1, 1);
    return output;
}
