{ String list members: Find, names and values with their separator, objects, Move,
  Capacity, AddPair, LineBreak }
function Shown(L: TStringList): string;
var
  I: Integer;
begin
  Result := IntToStr(L.Count) + ':';
  for I := 0 to L.Count - 1 do Result := Result + '[' + L[I] + ']';
  Result := StringReplace(StringReplace(Result, #13, '\r', [rfReplaceAll]), #10, '\n', [rfReplaceAll]);
end;

{ The class of an exception and whether its message names the index }
function Failure(E: Exception; Index: Integer): string;
begin
  Result := E.ClassName + ' ' + BoolToStr(Pos('(' + IntToStr(Index) + ')', E.Message) > 0, True);
end;

function Found(L: TStringList; const S: string): string;
var
  I: Integer;
  B: Boolean;
begin
  I := 99;
  B := L.Find(S, I);
  Result := BoolToStr(B, True) + IntToStr(I);
end;

procedure Main;
var
  L, M: TStringList;
  O, P: TObject;
  I: Integer;
begin
  L := TStringList.Create;
  M := TStringList.Create;
  O := TObject.Create;
  P := TStringList.Create;
  try
    { Find: only in a sorted list; where the line is, or where it would go }
    L.CommaText := 'b,a,d';
    try
      Found(L, 'a');
    except
      on E: Exception do Print(E.ClassName);
    end;
    L.Sorted := True;
    Print(Found(L, 'a') + ' ' + Found(L, 'A') + ' ' + Found(L, 'c') + ' ' + Found(L, 'e') + ' ' + Found(L, '') + ' ' + Found(L, 'ab'));
    L.CaseSensitive := True;
    Print(Found(L, 'A') + ' ' + Found(L, 'a') + ' ' + Found(L, 'D'));
    { Of equal lines, dupAccept finds the first, the others the one the search meets first }
    L.Duplicates := dupAccept;
    L.Add('b'); L.Add('b'); L.Add('c'); L.Add('b');
    Print(Shown(L) + ' ' + Found(L, 'b') + ' ' + IntToStr(L.IndexOf('b')));
    L.Duplicates := dupIgnore;
    Print(Found(L, 'b') + ' ' + IntToStr(L.IndexOf('b')) + ' ' + IntToStr(L.Add('b')) + ' ' + IntToStr(L.Count) + ' ' + Found(L, 'c'));

    { Names and values around NameValueSeparator; ValueFromIndex of a line without one is the line }
    M.Add('a=1'); M.Add('b'); M.Add('c:3'); M.Add('=x'); M.Add('d=');
    Print(M.ValueFromIndex[0] + '|' + M.ValueFromIndex[1] + '|' + M.ValueFromIndex[2] + '|' + M.ValueFromIndex[3] + '|' + M.ValueFromIndex[4] + '|' + M.Names[1] + '|' + M.Names[3] + '|' + M.NameValueSeparator);
    M.NameValueSeparator := ':';
    Print(M.ValueFromIndex[0] + '|' + M.ValueFromIndex[2] + '|' + M.Names[2] + '|' + M.Names[0] + '|' + M.Values['c'] + '|' + IntToStr(M.IndexOfName('c')) + '|' + IntToStr(M.IndexOfName('a')) + '|' + M.Values['a']);
    M.Values['e'] := '5';
    M.ValueFromIndex[1] := 'B';
    M.ValueFromIndex[2] := 'C';
    M.ValueFromIndex[3] := '';
    M.ValueFromIndex[-1] := 'new';
    M.BeginUpdate;
    M.BeginUpdate;
    M.AddPair('f', '6').AddPair('g', '7');
    M.EndUpdate;
    M.EndUpdate;
    M.EndUpdate;
    Print(Shown(M));
    Print(BoolToStr(M.AddPair('h', '') = M, True) + ' ' + M[M.Count - 1]);
    try
      M.ValueFromIndex[9] := 'x';
    except
      on E: Exception do Print(Failure(E, 9));
    end;
    try
      Print(M.ValueFromIndex[-2]);
    except
      on E: Exception do Print(Failure(E, -2));
    end;

    { Objects: nil or an object for each line; they go where their lines go }
    L.Clear;
    L.Sorted := False;
    I := L.AddObject('one', O) * 100 + L.AddObject('two', P) * 10;
    I := I + L.Add('three');
    Print(IntToStr(I) + ' ' + BoolToStr(L.Objects[0] = O, True) + BoolToStr(L.Objects[1] = P, True) + BoolToStr(L.Objects[2] = nil, True) + ' ' + L.Objects[1].ClassName);
    Print(IntToStr(L.IndexOfObject(P)) + IntToStr(L.IndexOfObject(nil)) + IntToStr(L.IndexOfObject(L)) + IntToStr(M.IndexOfObject(nil)) + IntToStr(M.IndexOfObject(O)));
    L.Objects[2] := O;
    Print(IntToStr(L.IndexOfObject(O)) + IntToStr(L.IndexOfObject(nil)));
    L.Move(0, 2);
    Print(Shown(L) + ' ' + IntToStr(L.IndexOfObject(O)) + IntToStr(L.IndexOfObject(P)) + ' ' + L.Objects[0].ClassName);
    L.Exchange(0, 2); L.Insert(0, 'zero'); L.Delete(1); L[1] := 'ONE';
    Print(Shown(L) + ' ' + IntToStr(L.IndexOfObject(O)) + IntToStr(L.IndexOfObject(P)) + IntToStr(L.IndexOfObject(nil)));
    L.Sort;
    Print(Shown(L) + ' ' + IntToStr(L.IndexOfObject(O)) + IntToStr(L.IndexOfObject(P)));
    M.Clear;
    M.AddStrings(L);
    M.Add('x');
    Print(IntToStr(M.IndexOfObject(O)) + IntToStr(M.IndexOfObject(P)) + IntToStr(M.IndexOfObject(nil)));
    M.Assign(L);
    M.Sorted := True;
    Print(Shown(M) + ' ' + IntToStr(M.IndexOfObject(O)) + IntToStr(M.IndexOfObject(P)) + IntToStr(M.IndexOfObject(nil)));
    { A line a sorted list ignores gives its object to the line that is there }
    I := M.AddObject('two', L);
    Print(IntToStr(I) + IntToStr(M.IndexOfObject(L)) + IntToStr(M.IndexOfObject(P)));
    Print(IntToStr(M.AddPair('two', '2', P).IndexOfObject(P)) + ' ' + Shown(M));
    M.Text := 'x';
    Print(IntToStr(M.IndexOfObject(nil)) + IntToStr(M.IndexOfObject(O)));
    try
      Print(L.Objects[3].ClassName);
    except
      on E: Exception do Print(Failure(E, 3));
    end;

    { Move: the line ends up at the new index }
    L.CommaText := 'a,b,c,d';
    L.Move(0, 2);
    L.Move(3, 0);
    L.Move(1, 1);
    L.Move(2, 3);
    Print(Shown(L));
    try
      L.Move(4, 0);
    except
      on E: Exception do Print(Failure(E, 4));
    end;
    try
      L.Move(-1, 0);
    except
      on E: Exception do Print(Failure(E, -1));
    end;
    Print(Shown(L));
    try
      L.Move(0, 4);
    except
      on E: Exception do Print(Failure(E, 4));
    end;

    { Capacity: grows by steps, keeps what is set, drops the lines beyond a smaller one }
    L.Clear;
    Print(IntToStr(L.Capacity));
    L.Add('x');
    Print(IntToStr(L.Capacity));
    for I := 1 to 4 do L.Add('y');
    Print(IntToStr(L.Capacity));
    for I := 1 to 12 do L.Add('y');
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));
    for I := 1 to 300 do L.Add('y');
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));
    L.Capacity := 1000;
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));
    L.Capacity := 3;
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity) + ' ' + Shown(L));
    L.Delete(0);
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));
    L.Clear;
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));
    L.Capacity := 10;
    L.Clear;
    L.Text := 'a' + #10 + 'b';
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));
    try
      L.Capacity := -1;
    except
      on E: Exception do Print(Failure(E, -1));
    end;
    M.CommaText := '1,2,3,4,5';
    Print(IntToStr(M.Capacity));
    L.AddStrings(M);
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));
    L.Assign(M);
    Print(IntToStr(L.Count) + ' ' + IntToStr(L.Capacity));

    { LineBreak: what Text puts after each line and splits at }
    L.CommaText := 'a=1,b=2';
    Print(Shown(L) + ' ' + IntToStr(Length(L.LineBreak)) + IntToStr(Ord(L.LineBreak[1])) + ' ' + IntToStr(Length(L.Text)));
    L.LineBreak := '; ';
    Print(L.Text + '|');
    L.Text := 'x; y;; z';
    Print(Shown(L));
    L.Text := 'x; y; ';
    Print(Shown(L));
    L.Text := 'p' + #10 + 'q' + #13#10 + 'r';
    Print(Shown(L));
    L.LineBreak := #13#10;
    L.Text := 'p' + #10 + 'q' + #13#10 + 'r' + #13#10;
    Print(Shown(L) + ' ' + IntToStr(Length(L.Text)));
    L.LineBreak := '';
    L.Text := 'abc';
    Print(Shown(L) + ' [' + L.Text + ']');
    L.LineBreak := #10;
    L.Text := 'a' + #13 + 'b';
    Print(Shown(L));
    { Assign takes the separators and the line break, not how the other list sorts }
    L.LineBreak := '|';
    L.NameValueSeparator := '-';
    L.Delimiter := ';';
    L.QuoteChar := '''';
    L.StrictDelimiter := True;
    L.Sorted := True;
    L.Duplicates := dupError;
    M.Assign(L);
    Print(M.LineBreak + M.NameValueSeparator + M.Delimiter + M.QuoteChar + BoolToStr(M.StrictDelimiter, True) + BoolToStr(M.Sorted, True) + IntToStr(Ord(M.Duplicates)) + ' ' + M.Text);
    { Move in a sorted list is refused }
    try
      L.Move(0, 1);
    except
      on E: Exception do Print(E.ClassName);
    end;
  finally
    P.Free;
    O.Free;
    M.Free;
    L.Free;
  end;
end;
