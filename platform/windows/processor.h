/// The processor's identification instruction: info receives EAX, EBX, ECX and EDX for the function asked.
/// On a processor without the instruction, or for a function beyond the highest it offers, all four are 0.
#pragma once

void __cpuid(int info[4], int function);
