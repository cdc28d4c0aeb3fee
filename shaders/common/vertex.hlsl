// The sprite vertex shader: a quad vertex placed by the model block, drawn
// through the camera.
#include "common.hlsl"
#include "pixel.hlsl"

cbuffer model : register(b1, space1)
{
    float4x4 model;
    float4 color;
};

struct vertex_in
{
    float2 pos : TEXCOORD0;
    float2 uv : TEXCOORD1;
    float4 color : TEXCOORD2;
};

pixel main(vertex_in input)
{
    pixel output;
    output.pos = mul(world_to_projection, mul(model, float4(input.pos, 0, 1)));
    output.uv = input.uv;
    output.color = input.color * color;
    return output;
}
