// Debug lines in world space; red pulses with time.
#include "common/common.hlsl"

struct vertex_in
{
    float3 pos : TEXCOORD0;
    float4 color : TEXCOORD1;
};

struct line_pixel
{
    float4 pos : SV_Position;
    float4 color : TEXCOORD0;
};

line_pixel main(vertex_in input)
{
    line_pixel output;
    output.pos = mul(world_to_projection, float4(input.pos, 1));
    output.color = float4(frac(time), input.color.gba);
    return output;
}
