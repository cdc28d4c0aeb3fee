// The model vertex shader: positions in world space, lit by one fixed
// light from the upper right front.
#include "common.hlsl"

struct vertex_in
{
    float3 pos : TEXCOORD0;
    float2 uv : TEXCOORD1;
    float4 color : TEXCOORD2;
    float3 norm : TEXCOORD3;
};

static const float3 AMBIENT = float3(0.2, 0.2, 0.2);
static const float3 LIGHT_COLOR = float3(1, 1, 1);

model_pixel main(vertex_in input)
{
    model_pixel output;
    output.pos = mul(world_to_projection, float4(input.pos, 1));
    output.uv = input.uv;
    output.color = input.color;
    output.normal = input.norm;
    float3 light_dir = -normalize(float3(1, 1, 1));
    output.gouraud = AMBIENT + LIGHT_COLOR * max(dot(input.norm, light_dir), 0);
    return output;
}
