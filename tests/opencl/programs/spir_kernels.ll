; The kernels of spir_kernels.cl as the standard's own compilers write a SPIR 1.2 module, which clang no longer does:
; the kernels' metadata is one named node, a sampler is an i32, image types carry no access, and a pointer's const and
; volatile come before its address space in the built-ins' names. Its built-ins include a scalar vloada_half, which
; OpenCL C no longer declares. Values that such a compiler keeps in memory until it optimises stay there, as they do in
; its unoptimised modules.
target datalayout = "e-p:64:64:64-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:64:64-f32:32:32-f64:64:64-v16:16:16-v24:32:32-v32:32:32-v48:64:64-v64:64:64-v96:128:128-v128:128:128-v192:256:256-v256:256:256-v512:512:512-v1024:1024:1024"
target triple = "spir64-unknown-unknown"

%opencl.image1d_array_t = type opaque
%opencl.image2d_t = type opaque
%opencl.event_t = type opaque

@edge = addrspace(2) constant i32 18, align 4

define spir_func float @red(%opencl.image1d_array_t addrspace(1)* %image, i32 %sampler, <2 x float> %at) nounwind {
entry:
  %sampler.addr = alloca i32, align 4
  store i32 %sampler, i32* %sampler.addr, align 4
  %0 = load i32, i32* %sampler.addr, align 4
  %texel = call spir_func <4 x float> @_Z11read_imagef16ocl_image1darray11ocl_samplerDv2_f(%opencl.image1d_array_t addrspace(1)* %image, i32 %0, <2 x float> %at) nounwind readnone
  %red = extractelement <4 x float> %texel, i32 0
  ret float %red
}

define spir_kernel void @k(i32 addrspace(1)* %out, i32 addrspace(3)* %scratch, i32 addrspace(2)* %table, %opencl.image1d_array_t addrspace(1)* %image, i32 %sampler, i32 %count, i32 addrspace(1)* %in) nounwind {
entry:
  %sampler.addr = alloca i32, align 4
  %copied = alloca %opencl.event_t*, align 8
  store i32 %sampler, i32* %sampler.addr, align 4
  %i = call spir_func i64 @_Z13get_global_idj(i32 0) nounwind readnone
  %event = call spir_func %opencl.event_t* @_Z21async_work_group_copyPU3AS3iPKU3AS1im9ocl_event(i32 addrspace(3)* %scratch, i32 addrspace(1)* %in, i64 4, %opencl.event_t* null) nounwind
  store %opencl.event_t* %event, %opencl.event_t** %copied, align 8
  call spir_func void @_Z17wait_group_eventsiP9ocl_event(i32 1, %opencl.event_t** %copied) nounwind
  call spir_func void @_Z8prefetchPKU3AS1im(i32 addrspace(1)* %in, i64 8) nounwind
  %pair = call spir_func <2 x i32> @_Z6vload2mPKU3AS1i(i64 %i, i32 addrspace(1)* %in) nounwind readonly

  ; out[i] = pair.x + pair.y + scratch[3 - i] + table[i] + count
  %pair.x = extractelement <2 x i32> %pair, i32 0
  %pair.y = extractelement <2 x i32> %pair, i32 1
  %mirrored = sub i64 3, %i
  %scratch.at = getelementptr inbounds i32, i32 addrspace(3)* %scratch, i64 %mirrored
  %scratch.value = load i32, i32 addrspace(3)* %scratch.at, align 4
  %table.at = getelementptr inbounds i32, i32 addrspace(2)* %table, i64 %i
  %table.value = load i32, i32 addrspace(2)* %table.at, align 4
  %sum.1 = add i32 %pair.x, %pair.y
  %sum.2 = add i32 %sum.1, %scratch.value
  %sum.3 = add i32 %sum.2, %table.value
  %sum = add i32 %sum.3, %count
  %out.i = getelementptr inbounds i32, i32 addrspace(1)* %out, i64 %i
  store i32 %sum, i32 addrspace(1)* %out.i, align 4

  ; atomic_add(&out[4], i + 1)
  %counter = getelementptr inbounds i32, i32 addrspace(1)* %out, i64 4
  %i.32 = trunc i64 %i to i32
  %increment = add nsw i32 %i.32, 1
  %before = call spir_func i32 @_Z10atomic_addPVU3AS1ii(i32 addrspace(1)* %counter, i32 %increment) nounwind

  ; out[5 + i] = red(image, sampler, (float2)(i - 0.5f, 1))
  %i.float = uitofp i64 %i to float
  %x.1 = fadd float %i.float, -5.000000e-01
  %at.1 = insertelement <2 x float> <float undef, float 1.000000e+00>, float %x.1, i32 0
  %given = load i32, i32* %sampler.addr, align 4
  %red.1 = call spir_func float @red(%opencl.image1d_array_t addrspace(1)* %image, i32 %given, <2 x float> %at.1) nounwind
  %value.1 = fptosi float %red.1 to i32
  %index.1 = add i64 %i, 5
  %out.1 = getelementptr inbounds i32, i32 addrspace(1)* %out, i64 %index.1
  store i32 %value.1, i32 addrspace(1)* %out.1, align 4

  ; out[9 + i] = red(image, edge, (float2)(2 * i + 0.5f, 0))
  %twice = shl i64 %i, 1
  %twice.float = uitofp i64 %twice to float
  %x.2 = fadd float %twice.float, 5.000000e-01
  %at.2 = insertelement <2 x float> <float undef, float 0.000000e+00>, float %x.2, i32 0
  %literal = load i32, i32 addrspace(2)* @edge, align 4
  %red.2 = call spir_func float @red(%opencl.image1d_array_t addrspace(1)* %image, i32 %literal, <2 x float> %at.2) nounwind
  %value.2 = fptosi float %red.2 to i32
  %index.2 = add i64 %i, 9
  %out.2 = getelementptr inbounds i32, i32 addrspace(1)* %out, i64 %index.2
  store i32 %value.2, i32 addrspace(1)* %out.2, align 4

  %first = icmp eq i64 %i, 0
  br i1 %first, label %width, label %done

width:
  %width.value = call spir_func i32 @_Z15get_image_width16ocl_image1darray(%opencl.image1d_array_t addrspace(1)* %image) nounwind readnone
  %out.width = getelementptr inbounds i32, i32 addrspace(1)* %out, i64 13
  store i32 %width.value, i32 addrspace(1)* %out.width, align 4
  br label %done

done:
  ret void
}

define spir_kernel void @w(%opencl.image2d_t addrspace(1)* %image, <4 x float> addrspace(1)* %in, <4 x float> addrspace(3)* %staged) nounwind {
entry:
  %copied = alloca %opencl.event_t*, align 8
  %i.64 = call spir_func i64 @_Z13get_global_idj(i32 0) nounwind readnone
  %i = trunc i64 %i.64 to i32
  %event = call spir_func %opencl.event_t* @_Z21async_work_group_copyPU3AS3Dv4_fPKU3AS1S_m9ocl_event(<4 x float> addrspace(3)* %staged, <4 x float> addrspace(1)* %in, i64 2, %opencl.event_t* null) nounwind
  store %opencl.event_t* %event, %opencl.event_t** %copied, align 8
  call spir_func void @_Z17wait_group_eventsiP9ocl_event(i32 1, %opencl.event_t** %copied) nounwind
  %mirrored = sub i32 1, %i
  %mirrored.64 = sext i32 %mirrored to i64
  %from = getelementptr inbounds <4 x float>, <4 x float> addrspace(3)* %staged, i64 %mirrored.64
  %texel = load <4 x float>, <4 x float> addrspace(3)* %from, align 16
  %at = insertelement <2 x i32> <i32 undef, i32 0>, i32 %i, i32 0
  call spir_func void @_Z12write_imagef11ocl_image2dDv2_iDv4_f(%opencl.image2d_t addrspace(1)* %image, <2 x i32> %at, <4 x float> %texel) nounwind
  ret void
}

define spir_kernel void @h(half addrspace(1)* %p, <3 x float> addrspace(1)* %f) nounwind {
entry:
  %i = call spir_func i64 @_Z13get_global_idj(i32 0) nounwind readnone
  %three = call spir_func <3 x float> @_Z12vloada_half3mPKU3AS1Dh(i64 %i, half addrspace(1)* %p) nounwind readonly
  %f.i = getelementptr inbounds <3 x float>, <3 x float> addrspace(1)* %f, i64 %i
  %three.4 = shufflevector <3 x float> %three, <3 x float> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 undef>
  %f.i.4 = bitcast <3 x float> addrspace(1)* %f.i to <4 x float> addrspace(1)*
  store <4 x float> %three.4, <4 x float> addrspace(1)* %f.i.4, align 16

  ; ((global float*)f)[4 * i + 3] = vloada_half(4 * i + 3, p)
  %group = shl i64 %i, 2
  %fourth = add i64 %group, 3
  %alone = call spir_func float @_Z11vloada_halfmPKU3AS1Dh(i64 %fourth, half addrspace(1)* %p) nounwind readonly
  %floats = bitcast <3 x float> addrspace(1)* %f to float addrspace(1)*
  %f.fourth = getelementptr inbounds float, float addrspace(1)* %floats, i64 %fourth
  store float %alone, float addrspace(1)* %f.fourth, align 4
  ret void
}

declare spir_func <4 x float> @_Z11read_imagef16ocl_image1darray11ocl_samplerDv2_f(%opencl.image1d_array_t addrspace(1)*, i32, <2 x float>) nounwind readnone
declare spir_func i64 @_Z13get_global_idj(i32) nounwind readnone
declare spir_func %opencl.event_t* @_Z21async_work_group_copyPU3AS3iPKU3AS1im9ocl_event(i32 addrspace(3)*, i32 addrspace(1)*, i64, %opencl.event_t*) nounwind
declare spir_func %opencl.event_t* @_Z21async_work_group_copyPU3AS3Dv4_fPKU3AS1S_m9ocl_event(<4 x float> addrspace(3)*, <4 x float> addrspace(1)*, i64, %opencl.event_t*) nounwind
declare spir_func void @_Z12write_imagef11ocl_image2dDv2_iDv4_f(%opencl.image2d_t addrspace(1)*, <2 x i32>, <4 x float>) nounwind
declare spir_func void @_Z17wait_group_eventsiP9ocl_event(i32, %opencl.event_t**) nounwind
declare spir_func void @_Z8prefetchPKU3AS1im(i32 addrspace(1)*, i64) nounwind
declare spir_func <2 x i32> @_Z6vload2mPKU3AS1i(i64, i32 addrspace(1)*) nounwind readonly
declare spir_func i32 @_Z10atomic_addPVU3AS1ii(i32 addrspace(1)*, i32) nounwind
declare spir_func i32 @_Z15get_image_width16ocl_image1darray(%opencl.image1d_array_t addrspace(1)*) nounwind readnone
declare spir_func <3 x float> @_Z12vloada_half3mPKU3AS1Dh(i64, half addrspace(1)*) nounwind readonly
declare spir_func float @_Z11vloada_halfmPKU3AS1Dh(i64, half addrspace(1)*) nounwind readonly

!opencl.kernels = !{!0, !11, !17}
!opencl.enable.FP_CONTRACT = !{}
!opencl.spir.version = !{!7}
!opencl.ocl.version = !{!7}
!opencl.used.extensions = !{!8}
!opencl.used.optional.core.features = !{!9}
!opencl.compiler.options = !{!10}

!0 = !{void (i32 addrspace(1)*, i32 addrspace(3)*, i32 addrspace(2)*, %opencl.image1d_array_t addrspace(1)*, i32, i32, i32 addrspace(1)*)* @k, !1, !2, !3, !4, !5, !6}
!1 = !{!"kernel_arg_addr_space", i32 1, i32 3, i32 2, i32 1, i32 0, i32 0, i32 1}
!2 = !{!"kernel_arg_access_qual", !"none", !"none", !"none", !"read_only", !"none", !"none", !"none"}
!3 = !{!"kernel_arg_type", !"int*", !"int*", !"int*", !"image1d_array_t", !"sampler_t", !"int", !"int*"}
!4 = !{!"kernel_arg_type_qual", !"", !"", !"const", !"", !"", !"", !"const"}
!5 = !{!"kernel_arg_name", !"out", !"scratch", !"table", !"image", !"sampler", !"count", !"in"}
!6 = !{!"reqd_work_group_size", i32 4, i32 1, i32 1}
!7 = !{i32 1, i32 2}
!8 = !{}
!9 = !{!"cl_images"}
!10 = !{!"-cl-kernel-arg-info"}
!11 = !{void (%opencl.image2d_t addrspace(1)*, <4 x float> addrspace(1)*, <4 x float> addrspace(3)*)* @w, !12, !13, !14, !15, !16}
!12 = !{!"kernel_arg_addr_space", i32 1, i32 1, i32 3}
!13 = !{!"kernel_arg_access_qual", !"write_only", !"none", !"none"}
!14 = !{!"kernel_arg_type", !"image2d_t", !"float4*", !"float4*"}
!15 = !{!"kernel_arg_type_qual", !"", !"const", !""}
!16 = !{!"kernel_arg_name", !"image", !"in", !"staged"}
!17 = !{void (half addrspace(1)*, <3 x float> addrspace(1)*)* @h, !18, !19, !20, !21, !22}
!18 = !{!"kernel_arg_addr_space", i32 1, i32 1}
!19 = !{!"kernel_arg_access_qual", !"none", !"none"}
!20 = !{!"kernel_arg_type", !"half*", !"float3*"}
!21 = !{!"kernel_arg_type_qual", !"const", !""}
!22 = !{!"kernel_arg_name", !"p", !"f"}
