/*
 * The simulated Zelk Z790 Vex board's DSDT. Compiled with iasl when the simulator is built and
 * placed in physical memory by the ACPI table model, so that software which searches the AML for a
 * named object finds the bytes a real ACPI compiler emits.
 *
 * RAMB, KFLH and KNVB are 32-bit physical addresses in the firmware-reserved RAM: the variable
 * mailbox, the flash request buffer and the NVRAM buffer of the firmware's SMI services. They lie
 * above 0xFFFF so that iasl encodes them with the DWord prefix (0x0C) and four value bytes.
 *
 * Compiled a second time with ZL_DSDT_WITHOUT_FLASH_DESCRIPTORS defined for boards whose firmware
 * publishes no KFLH and KNVB: callers of the flash and variable SMIs then bring their own buffers.
 */
DefinitionBlock ("", "DSDT", 2, "ZELK  ", "Z790VEX ", 0x00000001)
{
    Name (RAMB, 0x7FD00000)
#ifndef ZL_DSDT_WITHOUT_FLASH_DESCRIPTORS
    Name (KFLH, 0x7FD10000)
    Name (KNVB, 0x7FD20000)
#endif

    /* The ACPI I/O block behind PMBASE 0x1800: PM1 event and control, the PM timer. */
    OperationRegion (PMIO, SystemIO, 0x1800, 0x80)
    Field (PMIO, ByteAcc, NoLock, Preserve)
    {
        PM1S,   16,
        PM1E,   16,
        PM1C,   16,
        Offset (0x08),
        PMTM,   32
    }

    /* The Super I/O hardware monitor, which SMM also drives: AML takes the global lock around it. */
    OperationRegion (HWMR, SystemIO, 0x0A00, 0x0100)
    Field (HWMR, ByteAcc, Lock, Preserve)
    {
        Offset (0x52),
        CPUT,   8
    }

    Name (_S0, Package (0x04) { 0x00, 0x00, 0x00, 0x00 })
    Name (_S3, Package (0x04) { 0x05, 0x00, 0x00, 0x00 })
    Name (_S4, Package (0x04) { 0x06, 0x00, 0x00, 0x00 })
    Name (_S5, Package (0x04) { 0x07, 0x00, 0x00, 0x00 })

    Scope (_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)
            Name (_BBN, Zero)
            Name (_SEG, Zero)

            Device (LPCB)
            {
                Name (_ADR, 0x001F0000)

                /* Motherboard resources: the ACPI I/O block and the hardware monitor window. */
                Device (SIO1)
                {
                    Name (_HID, EisaId ("PNP0C02"))
                    Name (_UID, One)
                    Name (_CRS, ResourceTemplate ()
                    {
                        IO (Decode16, 0x1800, 0x1800, 0x01, 0x80)
                        IO (Decode16, 0x0A00, 0x0A00, 0x01, 0xFF)
                        IO (Decode16, 0x002E, 0x002E, 0x01, 0x02)
                    })
                }
            }
        }

        Device (PWRB)
        {
            Name (_HID, EisaId ("PNP0C0C"))
        }
    }

    Scope (_TZ)
    {
        /* The CPU temperature in tenths of a kelvin, from the hardware monitor's degree reading. */
        ThermalZone (TZ00)
        {
            Method (_TMP, 0, Serialized)
            {
                Return (Add (Multiply (CPUT, 0x0A), 0x0AAC))
            }
        }
    }
}
