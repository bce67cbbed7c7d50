#pragma once
// Device records of the testbed, in umockdev's text form, as the kernel lays such devices out.
namespace usbtest {

// The controller's virtual COM port: a USB CDC-ACM device without an interface string.
inline constexpr const char* kControllerPortPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
inline constexpr const char* kControllerPort = R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
N: bus/usb/001/003
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=28e9
A: manufacturer=Kelm
A: product=Tavrix  _ACM

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
E: SUBSYSTEM=usb
E: DEVTYPE=usb_interface
L: driver=../../../../../../bus/usb/drivers/cdc_acm

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0
N: ttyACM0
E: SUBSYSTEM=tty
L: device=../../../1-2:1.0

)";

// A USB serial adapter, a legacy UART and a ghost one (type 0: nothing at its address).
inline constexpr const char* kOtherPorts = R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-4
N: bus/usb/001/005
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=0403
A: manufacturer=FTDI
A: product=FT232R USB UART

P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0
E: SUBSYSTEM=usb
E: DEVTYPE=usb_interface
A: interface=Serial Converter

P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB0
E: SUBSYSTEM=usb-serial
L: driver=../../../../../../../bus/usb-serial/drivers/ftdi_sio

P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB0/tty/ttyUSB0
N: ttyUSB0
E: SUBSYSTEM=tty
L: device=../../../ttyUSB0

P: /devices/platform/serial8250
E: SUBSYSTEM=platform
L: driver=../../../bus/platform/drivers/serial8250

P: /devices/platform/serial8250/tty/ttyS0
N: ttyS0
E: SUBSYSTEM=tty
A: type=4
L: device=../../../serial8250

P: /devices/platform/serial8250/tty/ttyS1
N: ttyS1
E: SUBSYSTEM=tty
A: type=0
L: device=../../../serial8250

)";

// The controller's drive: a USB stick whose one partition carries the label "MY STICK".
inline constexpr const char* kControllerDrivePath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
// Its volume's node under the test bed's dev/ folder.
inline constexpr const char* kControllerVolumeNode = "sdb1";
inline constexpr const char* kControllerDrive = R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-3
N: bus/usb/001/004
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0
E: SUBSYSTEM=usb
E: DEVTYPE=usb_interface

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host6/target6:0:0/6:0:0:0
E: SUBSYSTEM=scsi
A: vendor=Kelm    \n
A: model=Tavrix Drive    \n
A: rev=1.00\n
A: type=0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host6/target6:0:0/6:0:0:0/block/sdb
N: sdb
E: SUBSYSTEM=block
E: DEVTYPE=disk
A: dev=8:16
A: removable=1
A: size=7864320
L: device=../../../6:0:0:0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1
N: sdb1
E: SUBSYSTEM=block
E: DEVTYPE=partition
A: dev=8:17
A: partition=1

)";

// The machine's other drives: an internal SATA disk with three partitions, a USB hard disk
// with two, a USB card reader without a card, a SATA DVD writer and a loop device.
inline constexpr const char* kOtherDrives = R"(P: /devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0
E: SUBSYSTEM=scsi
A: vendor=ATA     \n
A: model=Samsung SSD 870 \n
A: rev=1B6Q\n
A: type=0

P: /devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda
N: sda
E: SUBSYSTEM=block
E: DEVTYPE=disk
A: dev=8:0
A: removable=0
A: size=976773168
L: device=../../../0:0:0:0

P: /devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1
N: sda1
E: SUBSYSTEM=block
A: dev=8:1
A: partition=1

P: /devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2
N: sda2
E: SUBSYSTEM=block
A: dev=8:2
A: partition=2

P: /devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda3
N: sda3
E: SUBSYSTEM=block
A: dev=8:3
A: partition=3

P: /devices/pci0000:00/0000:00:14.0/usb1/1-5
N: bus/usb/001/006
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device

P: /devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/host7/target7:0:0/7:0:0:0
E: SUBSYSTEM=scsi
A: vendor=WD      \n
A: model=Elements 25A2   \n
A: rev=1014\n
A: type=0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/host7/target7:0:0/7:0:0:0/block/sdc
N: sdc
E: SUBSYSTEM=block
E: DEVTYPE=disk
A: dev=8:32
A: removable=0
A: size=3907029168
L: device=../../../7:0:0:0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc1
N: sdc1
E: SUBSYSTEM=block
A: dev=8:33
A: partition=1

P: /devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc2
N: sdc2
E: SUBSYSTEM=block
A: dev=8:34
A: partition=2

P: /devices/pci0000:00/0000:00:14.0/usb1/1-6
N: bus/usb/001/007
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device

P: /devices/pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0/host8/target8:0:0/8:0:0:0
E: SUBSYSTEM=scsi
A: vendor=Generic-\n
A: model=SD/MMC          \n
A: rev=1.00\n
A: type=0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0/host8/target8:0:0/8:0:0:0/block/sdd
N: sdd
E: SUBSYSTEM=block
E: DEVTYPE=disk
A: dev=8:48
A: removable=1
A: size=0
L: device=../../../8:0:0:0

P: /devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0
E: SUBSYSTEM=scsi
A: vendor=HL-DT-ST\n
A: model=DVDRAM GH24NSD1 \n
A: rev=LG00\n
A: type=5

P: /devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0
N: sr0
E: SUBSYSTEM=block
E: DEVTYPE=disk
A: dev=11:0
A: removable=1
A: size=1400000
L: device=../../../1:0:0:0

P: /devices/virtual/block/loop0
N: loop0
E: SUBSYSTEM=block
A: dev=7:0
A: removable=0
A: size=1024

)";

// The mount table: the root file system, virtual and network mounts, a bind mount of a folder,
// a device mounted twice, a mount whose device has gone, and labels with blanks.
inline constexpr const char* kMountInfo =
    R"(21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw
22 21 0:21 / /proc rw,nosuid - proc proc rw
23 21 0:50 / /mnt/share rw,relatime shared:7 - nfs4 server:/export rw,vers=4.2
24 21 7:0 / /snap/tool/12 ro - squashfs /dev/loop0 ro
25 21 8:2 /srv/www /var/www rw shared:2 - ext4 /dev/sda2 rw
26 21 8:17 / /media/user/MY\040STICK rw,nosuid - vfat /dev/sdb1 rw
27 21 8:17 / /mnt/again rw - vfat /dev/sdb1 rw
28 21 8:33 / /media/user/BACKUP rw - ext4 /dev/sdc1 rw
29 21 8:81 / /media/user/GONE rw - vfat /dev/sdf1 rw
30 21 11:0 / /media/user/DISC ro - iso9660 /dev/sr0 ro
31 21 8:2 / /media/Kelm rw - ext4 /dev/sda2 rw
32 21 0:60 / /home/user/remote rw - fuse.sshfs user@host:/ rw
)";

}  // namespace usbtest
