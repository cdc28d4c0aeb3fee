// A thin ring on the unit circle of the quad.
#include "common/pixel.hlsl"
#include "common/sdf.hlsl"

float4 main(pixel input) : SV_Target
{
    float d = abs(sdf_circle((input.uv - 0.5) * 2, 1));
    return float4(input.color.rgb, d <= 0.005 ? 1 : 0);
}
