# The shader set: each HLSL source built to SPIR-V, and from the SPIR-V its
# Metal source and its reflection. There is no DirectX compiler here, so no
# DXIL; the Metal source is checked as text, never run.
find_program(GLSLANG glslangValidator REQUIRED)
find_program(SPIRV_CROSS spirv-cross REQUIRED)

# Builds <src_dir>/<name>.hlsl into <out_dir>/{spv,msl,reflection}; appends
# the outputs to the list variable named by outputs.
function(vantrel_shader src_dir name out_dir outputs)
  string(REGEX REPLACE "^.*\\." "" stage ${name})
  set(src ${src_dir}/${name}.hlsl)
  set(spv ${out_dir}/spv/${name}.spv)
  set(msl ${out_dir}/msl/${name}.msl)
  set(json ${out_dir}/reflection/${name}.json)
  string(MD5 tag ${out_dir})
  set(work ${CMAKE_BINARY_DIR}/shader_work/${tag})
  set(dep ${work}/${name}.d)
  set(raw ${work}/${name}.json)
  file(MAKE_DIRECTORY ${work} ${out_dir}/spv ${out_dir}/msl ${out_dir}/reflection)
  add_custom_command(OUTPUT ${spv}
    COMMAND ${GLSLANG} --quiet -D -V -S ${stage} -e main --depfile ${dep} -o ${spv} ${src}
    DEPENDS ${src}
    DEPFILE ${dep}
    COMMENT "Shader ${name}: SPIR-V")
  add_custom_command(OUTPUT ${msl}
    COMMAND ${SPIRV_CROSS} ${spv} --msl --msl-decoration-binding --output ${msl}
    DEPENDS ${spv}
    COMMENT "Shader ${name}: Metal source")
  add_custom_command(OUTPUT ${json}
    COMMAND ${SPIRV_CROSS} ${spv} --reflect --output ${raw}
    COMMAND ${CMAKE_COMMAND} -DIN=${raw} -DOUT=${json} -P ${CMAKE_SOURCE_DIR}/cmake/sort_reflection.cmake
    DEPENDS ${spv} ${CMAKE_SOURCE_DIR}/cmake/sort_reflection.cmake
    COMMENT "Shader ${name}: reflection")
  set(${outputs} ${${outputs}} ${spv} ${msl} ${json} PARENT_SCOPE)
endfunction()

# circle.frag ships as source only.
set(SHADERS sprite.vert sprite.frag post.vert post.frag model.vert model.frag model_lit.frag ps1.vert ps1.frag
  dbgline.vert dbgline.frag rectangle.frag)
set(SHADER_BUILD_DIR "${CMAKE_BINARY_DIR}/shaders")
set(SHADER_OUTPUTS)
foreach(s ${SHADERS})
  vantrel_shader(${CMAKE_SOURCE_DIR}/shaders ${s} ${SHADER_BUILD_DIR} SHADER_OUTPUTS)
endforeach()
add_custom_target(shaders ALL DEPENDS ${SHADER_OUTPUTS})
foreach(f ${SHADER_OUTPUTS})
  file(RELATIVE_PATH rel ${SHADER_BUILD_DIR} ${f})
  archive_add(shaders/${rel} ${f})
endforeach()
