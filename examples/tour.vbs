' A tour of the objects, against the simulated phone: scripts/demo
Option Explicit

Dim host, root
Set host = CreateObject("ZvSimulator.Host")

' Wine's cscript says nothing of an error that a script leaves unhandled.
On Error Resume Next
Tour
If Err.Number <> 0 Then
    WScript.Echo "Error 0x" & Hex(Err.Number) & ": " & Err.Description
    WScript.Quit 1
End If

Sub Tour
    ShowSim
    ShowGprsLink
End Sub

' In a real host, the host makes the objects and connects them.
Function Connected(progId)
    Dim created
    Set created = CreateObject(progId)
    host.Attach created
    Set Connected = created
End Function

Sub ShowSim
    Dim sim
    Set sim = Connected("ZvCallControl.Sim")
    WScript.Echo "IMSI: " & sim.ReadImsi()
End Sub

' A GPRS link, which the phone opens a moment after it has said yes; then a ping over it.
Sub ShowGprsLink
    Dim root, gprs
    Set root = Connected("ZvCallControl.CallControl")
    Set gprs = root.DataTest.CreateNewGprsDataTest()
    gprs.OpenConnection "internet", "user", "password", 1, gprs.CreateNewQos99ReqInfo()
    WScript.Echo "GPRS link " & gprs.LinkIdentifier & ", own address " & OwnAddress(gprs)
    gprs.Ping 3, 32, 1000, "10.0.0.1"
    WScript.Echo "Pinged 10.0.0.1 three times"
    gprs.CloseConnection 0
End Sub

' The address is known once the phone has said that the link is open.
Function OwnAddress(link)
    Dim tries
    On Error Resume Next
    For tries = 1 To 50
        Err.Clear
        OwnAddress = link.OwnIpAddress
        If Err.Number = 0 Then Exit Function
        host.Sleep 100
    Next
    On Error GoTo 0
    OwnAddress = link.OwnIpAddress
End Function
