// The camera block every world- and screen-space shader reads: the engine
// fills all 316 bytes, and these offsets are the engine's.
#ifndef COMMON_HLSL
#define COMMON_HLSL

cbuffer TransformBuffer : register(b0, space1)
{
    float4x4 world_to_projection;
    float4x4 projection_to_world;
    float4x4 world_to_view;
    float4x4 view_to_projection;
    float3 camera_pos_world;
    float viewport_min_z;
    float3 camera_dir_world;
    float viewport_max_z;
    float2 viewport_size;
    float2 viewport_offset;
    float2 render_size;
    float time;
};

// What the model vertex shader hands to the model pixel shaders.
struct model_pixel
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 color : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float3 gouraud : TEXCOORD3;
};

#endif
