cmake_minimum_required(VERSION 3.24)
# Fails unless the Windows binary BINARY (disassembled with OBJDUMP, the cross toolchain's) is free of every
# instruction that faults on a 32- or 64-byte memory operand that is not aligned to its size, and holds AVX code
# at all (or the check would pass for want of anything to check).
#
# Why this is enough. Windows aligns the stack to 16 bytes only, and GCC for Windows keeps 32-byte registers in
# stack slots it assumes are 32-byte aligned without making them so. Among the instructions that take a 32- or
# 64-byte memory operand, only the aligned moves (vmovaps, vmovapd, vmovdqa, vmovdqa32, vmovdqa64) and the
# non-temporal ones (vmovntps, vmovntpd, vmovntdq, vmovntdqa) require alignment; every other VEX- or EVEX-encoded
# instruction accepts any address (Intel SDM volume 1, 14.9, and its AVX-512 counterpart). So a binary without
# those instructions on such operands cannot fault on a misaligned slot, wherever the slot lies. Moves of 16 bytes
# and less need at most the 16 bytes the Windows ABI guarantees for the stack and the heap, which GCC relies on
# correctly. The engine's Windows builds assemble with -muse-unaligned-vector-move, so none are left.
if(NOT BINARY OR NOT OBJDUMP)
    message(FATAL_ERROR "usage: cmake -DBINARY=<file> -DOBJDUMP=<objdump> -P CheckVectorMoveAlignment.cmake")
endif()

execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn -M intel "${BINARY}"
                COMMAND grep -c -E "[[:space:]]ymm[0-9]"
                OUTPUT_VARIABLE wideInstructions OUTPUT_STRIP_TRAILING_WHITESPACE RESULTS_VARIABLE results)
list(GET results 0 disassembled)
if(NOT disassembled EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not disassemble ${BINARY}")
endif()
# A binary that fails is removed, so that no later build step or package can pick it up as built.
if(NOT wideInstructions GREATER 0)
    file(REMOVE "${BINARY}")
    message(FATAL_ERROR "${BINARY} has no AVX code: the engine's four-lane path is missing from it")
endif()

# In objdump's Intel syntax a memory operand of 32 or 64 bytes reads "YMMWORD PTR [...]" or "ZMMWORD PTR [...]";
# what follows "#" is a comment naming a symbol.
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn -M intel "${BINARY}"
                COMMAND grep -E "[[:space:]](v?movap[sd]|v?movdqa(32|64)?|v?movnt[a-z]*)[[:space:]][^#]*[YZ]MMWORD PTR"
                OUTPUT_VARIABLE faulting)
if(faulting)
    string(REGEX MATCHALL "[^\n]+" lines "${faulting}")
    list(LENGTH lines count)
    list(SUBLIST lines 0 10 first)
    list(JOIN first "\n" shown)
    file(REMOVE "${BINARY}")
    message(FATAL_ERROR "${BINARY} has ${count} vector moves that fault on a misaligned 32- or 64-byte operand, "
                        "for instance:\n${shown}")
endif()
message(STATUS "${BINARY}: ${wideInstructions} AVX instructions, none that needs more than 16-byte alignment")
